// End to end: the screen's words with German stored (see screen-language.mjs).
import { germanWalk } from './screen-language.mjs';

germanWalk();
