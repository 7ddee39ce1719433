// The bundled examples: one for each operator, then one for each kind of error, then
// textbook exercises written as query files (`queryfile`, beside the input `text`).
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
// The exercises of query files, over one input of films, critics and their ratings.
import films from '../../examples/queryfiles/films.txt';
import titlesbenrated from '../../examples/queryfiles/01-titles-one-critic-rated.ra';
import fivestars from '../../examples/queryfiles/02-five-star-ratings.ra';
import ratedbyboth from '../../examples/queryfiles/03-rated-by-both.ra';
import everyfifties from '../../examples/queryfiles/04-rated-every-film-of-the-fifties.ra';
import everykurosawa from '../../examples/queryfiles/05-rated-every-kurosawa.ra';
import newestfilm from '../../examples/queryfiles/06-newest-film.ra';
import nobodyrated from '../../examples/queryfiles/07-films-nobody-rated.ra';
import criticsagree from '../../examples/queryfiles/08-critics-who-agree.ra';
import lovednotpanned from '../../examples/queryfiles/09-loved-and-never-panned.ra';
import twofilms from '../../examples/queryfiles/10-directors-of-two-films.ra';

const exercise = (title, queryfile) => ({ group: 'Query files: films', title, text: films, queryfile });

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
  exercise('Titles Ben rated (natjoin of three)', titlesbenrated),
  exercise('Five-star ratings (natjoin)', fivestars),
  exercise('Rated by Ben and Chloe (intersect)', ratedbyboth),
  exercise('Rated every film of the fifties (divide)', everyfifties),
  exercise('Rated every Kurosawa (divide)', everykurosawa),
  exercise('The newest film (the highest)', newestfilm),
  exercise('Films nobody rated (minus)', nobodyrated),
  exercise('Critics who agree (natjoin on two columns)', criticsagree),
  exercise('Loved and never panned', lovednotpanned),
  exercise('Directors of two films (join)', twofilms),
];
