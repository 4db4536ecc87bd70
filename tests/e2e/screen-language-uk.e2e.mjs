// End to end: the screen's words with Ukrainian stored (see screen-language.mjs).
import { noEnglishWalk } from './screen-language.mjs';

noEnglishWalk('uk');
