export { startLocalisation } from './i18n';
