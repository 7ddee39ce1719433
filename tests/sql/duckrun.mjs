// Runs SQL scripts in DuckDB for sqlcheck.py. Reads a JSON list of jobs from standard input,
// each {script, after: [queries]}; runs each job in a new in-memory database and writes, per
// job, the result of its script's last statement and of each query after it:
// {columns, rows} with every value as text, or {error}.
// The package lives in the build tree, named by DUCKDB_NODE_DIR.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.env.DUCKDB_NODE_DIR, 'node_modules', 'x.js'));
const { DuckDBInstance, StatementType } = require('@duckdb/node-api');

// Runs the statements one by one; the result is the last SELECT's.
async function run(connection, sql) {
    try {
        const statements = await connection.extractStatements(sql);
        let result = { error: 'no SELECT' };
        for (let i = 0; i < statements.count; i++) {
            const prepared = await statements.prepare(i);
            const select = prepared.statementType === StatementType.SELECT;
            const reader = await prepared.runAndReadAll();
            if (select) {
                const rows = reader.getRows().map((row) => row.map((v) => String(v)));
                result = { columns: reader.columnNames(), rows };
            }
        }
        return result;
    } catch (e) {
        return { error: e.message };
    }
}

let input = '';
for await (const chunk of process.stdin) input += chunk;
const out = [];
for (const job of JSON.parse(input)) {
    // One thread: a job is a few small statements, and an instance starts a worker thread per
    // core, which took half of the check's processor time to start and stop.
    const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
    const connection = await instance.connect();
    const results = [await run(connection, job.script)];
    for (const query of job.after) results.push(await run(connection, query));
    out.push(results);
    connection.closeSync();
}
process.stdout.write(JSON.stringify(out));
