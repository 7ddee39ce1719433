// Runs a relquery --sql script in DuckDB for sql_scale.py: the part that loads the tables,
// then the query, in one in-memory database on two threads. Prints JSON: the wall time of
// each part in milliseconds, and the columns and rows (every value as text) of the last
// SELECT, or {error}.
// usage: node sql_engines.mjs LOAD.sql QUERY.sql
import { readFileSync } from 'node:fs';
import { DuckDBInstance, StatementType } from '@duckdb/node-api';

async function run(connection, sql) {
  const statements = await connection.extractStatements(sql);
  let result = null;
  for (let i = 0; i < statements.count; i++) {
    const prepared = await statements.prepare(i);
    const reader = await prepared.runAndReadAll();
    if (prepared.statementType === StatementType.SELECT) {
      const rows = reader.getRows().map((row) => row.map((v) => String(v)));
      result = { columns: reader.columnNames(), rows };
    }
  }
  return result;
}

try {
  const instance = await DuckDBInstance.create(':memory:', { threads: '2' });
  const connection = await instance.connect();
  const load = readFileSync(process.argv[2], 'utf8');
  const query = readFileSync(process.argv[3], 'utf8');
  let start = performance.now();
  await run(connection, load);
  const loadms = performance.now() - start;
  start = performance.now();
  const result = await run(connection, query);
  const queryms = performance.now() - start;
  process.stdout.write(JSON.stringify({ loadms, queryms, ...result }));
} catch (e) {
  process.stdout.write(JSON.stringify({ error: e.message }));
}
