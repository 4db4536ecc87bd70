// The Dutch table (Nederlands).
import sections1 from './common-tools.js';
import sections2 from './router-modals.js';
import sections3 from './settings-reports.js';
import sections4 from './log-glance.js';
import sections5 from './figures.js';
import sections6 from './saved-file.js';

export default Object.freeze({
  ...sections1,
  ...sections2,
  ...sections3,
  ...sections4,
  ...sections5,
  ...sections6,
});
