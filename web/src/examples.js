// The bundled examples: one for each operator, then one for each kind of error.
import courses from '../examples/courses.txt';
import union from '../examples/union.txt';
import minus from '../examples/minus.txt';
import product from '../examples/product.txt';
import project from '../examples/project.txt';
import rename from '../examples/rename.txt';
import select from '../examples/select.txt';
import unknowncolumn from '../examples/error-unknown-column.txt';
import unknowntable from '../examples/error-unknown-table.txt';
import missingparenthesis from '../examples/error-missing-parenthesis.txt';
import columncount from '../examples/error-column-count.txt';
import sharedcolumn from '../examples/error-shared-column.txt';
import renamecount from '../examples/error-rename-count.txt';
import twoconstants from '../examples/error-two-constants.txt';
import noconditionword from '../examples/error-no-condition-word.txt';
import headerwithoutparenthesis from '../examples/error-header-without-parenthesis.txt';
import missingvalue from '../examples/error-missing-value.txt';
import columntwice from '../examples/error-column-twice.txt';
import intastext from '../examples/warning-int-compared-as-text.txt';

export const examples = [
  { group: 'Operators', title: 'Courses: a whole query', text: courses },
  { group: 'Operators', title: 'union', text: union },
  { group: 'Operators', title: 'minus', text: minus },
  { group: 'Operators', title: 'product', text: product },
  { group: 'Operators', title: 'project', text: project },
  { group: 'Operators', title: 'rename', text: rename },
  { group: 'Operators', title: 'select with AND, OR, NOT', text: select },
  { group: 'Errors', title: 'Unknown column', text: unknowncolumn },
  { group: 'Errors', title: 'Unknown table', text: unknowntable },
  { group: 'Errors', title: 'Missing parenthesis', text: missingparenthesis },
  { group: 'Errors', title: 'Column counts differ', text: columncount },
  { group: 'Errors', title: 'Shared column in a product', text: sharedcolumn },
  { group: 'Errors', title: 'Rename with too few names', text: renamecount },
  { group: 'Errors', title: 'Comparison of two constants', text: twoconstants },
  { group: 'Errors', title: 'Condition without a condition word', text: noconditionword },
  { group: 'Errors', title: 'Header line without "("', text: headerwithoutparenthesis },
  { group: 'Errors', title: 'Row with a missing value', text: missingvalue },
  { group: 'Errors', title: 'Column declared twice', text: columntwice },
  { group: 'Warnings', title: 'int column compared as text', text: intastext },
];
