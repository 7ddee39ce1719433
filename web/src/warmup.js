// Made-up inputs that the worker runs after it starts, so that the browser has compiled the
// paths of most runs with its optimizing compiler before the first real run (see worker.js):
// reading values of both types, conditions of each kind, projection, renaming, union,
// difference, product and writing the output file. Each is run `times` times.
function input(query, rows) {
  const values = Array.from({ length: rows }, (_, i) => `${i % 997},'name ${i % 1499}',${(i * 7) % 10}`);
  const small = Array.from({ length: 60 }, (_, i) => `${i},'x${i % 7}'`);
  return [query, '', 'T(a int, b char(12), c int)', ...values, '', 'S(d int, e char(4))', ...small, ''].join('\n');
}

export function warmups() {
  return [
    {
      times: 4,
      input: input("union(project(select(T, AND(NEQ(b, 'none'), OR(EQ(a, '5'), NOT(LT(b, 'm'))))), a, b), "
        + "project(rename(minus(T, select(T, EQ(c, '1'))), U(a,b,c)), a, b))", 3000),
    },
    { times: 2, input: input('product(S, rename(S, V(f,g)))', 1) },
  ];
}
