// The class of the element in the preview's shadow root that holds a note's rendered text, which
// a note's style sheets mean by the document.
export const NOTE_SCOPE_CLASS = 'nimbo-note';
// The class of the preview's shadow host, which says whether the preview is busy.
export const PREVIEW_HOST_CLASS = 'nimbo-preview';
