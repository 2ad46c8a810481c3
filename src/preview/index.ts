export { MarkdownPreview } from './MarkdownPreview';
export { handlePreviewClick, preventSubmit } from './previewNavigation';
export { setRemoteImages, useRemoteImages } from './remoteImages';
export { SYNTAX_THEMES, type SyntaxThemeName } from './syntaxThemes';
export { useSyntaxTheme } from './useSyntaxTheme';
