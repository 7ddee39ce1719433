// Runs a DuckDB job script (see duckdb_job.py) on two threads: one statement a line.
// usage: node duckdb_run.mjs SCRIPT
import { readFileSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

const script = readFileSync(process.argv[2], 'utf8');
const instance = await DuckDBInstance.create(':memory:', { threads: '2' });
const connection = await instance.connect();
for (const statement of script.split('\n')) {
  if (statement.trim() !== '') await connection.run(statement);
}
