// End to end: the screen's words with Japanese stored (see screen-language.mjs).
import { noEnglishWalk } from './screen-language.mjs';

noEnglishWalk('ja');
