export { SearchPalette } from './SearchPalette';
export { buildSearchQuery } from './searchQuery';
