// The event of a change of interface language, emitted on the page's event bus by the translation
// layer after the number and time locales and the keyed texts are the new language's.

export const LANGUAGE_CHANGED = 'i18n:languageChanged';
