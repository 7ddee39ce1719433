// Runs SQL scripts in DuckDB for sqlcheck.py. Reads a JSON list of jobs from standard input,
// each {script, after: [queries]}; runs each job in a new in-memory database and writes, per
// job, the result of its script's last statement and of each query after it:
// {columns, rows} with every value as text, or {error}.
// The package lives in the build tree, named by DUCKDB_NODE_DIR.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.env.DUCKDB_NODE_DIR, 'node_modules', 'x.js'));
const { DuckDBInstance } = require('@duckdb/node-api');

async function run(connection, sql) {
    try {
        const reader = await connection.runAndReadAll(sql);
        const rows = reader.getRows().map((row) => row.map((v) => String(v)));
        return { columns: reader.columnNames(), rows };
    } catch (e) {
        return { error: e.message };
    }
}

let input = '';
for await (const chunk of process.stdin) input += chunk;
const out = [];
for (const job of JSON.parse(input)) {
    const instance = await DuckDBInstance.create(':memory:');
    const connection = await instance.connect();
    const results = [await run(connection, job.script)];
    for (const query of job.after) results.push(await run(connection, query));
    out.push(results);
    connection.closeSync();
}
process.stdout.write(JSON.stringify(out));
