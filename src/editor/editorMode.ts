// The values double as the words the status bar shows, so they are never translated.
export const EditorMode = {
  EDIT: 'edit',
  SPLIT: 'split',
  PREVIEW: 'preview',
} as const;

export type EditorMode = (typeof EditorMode)[keyof typeof EditorMode];
