export { MarkdownPreview } from './MarkdownPreview';
export { setRemoteImages, useRemoteImages } from './remoteImages';
export { SYNTAX_THEMES, type SyntaxThemeName } from './syntaxThemes';
export { useSyntaxTheme } from './useSyntaxTheme';
export { PREVIEW_TEXT_LENGTH } from './render/previewLimits';
