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
// One instance on one thread for all the jobs, each job in an in-memory database of its own,
// attached for it and detached after it: an instance starts a worker thread per core, and
// starting one per job took most of the check's processor time.
const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
const connection = await instance.connect();
const out = [];
for (const [k, job] of JSON.parse(input).entries()) {
    const database = `job${k}`;
    await connection.run(`ATTACH ':memory:' AS ${database}; USE ${database}`);
    const results = [await run(connection, job.script)];
    for (const query of job.after) results.push(await run(connection, query));
    out.push(results);
    // A script that failed may have left its transaction open.
    await connection.run('ROLLBACK').catch(() => {});
    await connection.run(`USE memory; DETACH ${database}`);
}
connection.closeSync();
process.stdout.write(JSON.stringify(out));
