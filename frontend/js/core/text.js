// The frame's texts come from the translation layer; this keeps one import path for them.
export { t } from '../i18n/i18n.js';
