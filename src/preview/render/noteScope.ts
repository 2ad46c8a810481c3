// The class of the element that holds a note's rendered text, to which the note's own style
// sheets are confined.
export const NOTE_SCOPE_CLASS = 'nimbo-note';
