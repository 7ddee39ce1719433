// Runs both queries over each test database, judges, and cuts a counterexample down.
#include "check/check.h"

#include <algorithm>

namespace relquery {

// Runs the reference first, then the submission, then judges, and looks for a counterexample last,
// since each step needs the one before.
databasecheck checkone(const querysource& reference, const querysource& submission,
                       const tablesfile& tables, const checkoptions& options) {
    databasecheck done;
    done.path = tables.path;
    // The reason is stored as the reference's messages, where the JSON form of a failing reference
    // finds it.
    if (tables.unreadable) {
        done.reference.status = 1;
        done.reference.messages = tables.text;
        done.said.kind = verdictkind::referencefails;
        done.tablesfail = true;
        return done;
    }
    done.reference = evaluate(reference, tables.text, tables.path);
    for (const diagnostic& said : done.reference.diagnostics) {
        bool intables = !said.inqueryfile && said.where.line > 1;
        done.tablesfail = done.tablesfail || (said.level == severity::error && intables);
    }
    // If the reference failed, the submission keeps its default status 0, which then does not mean
    // that it ran.
    if (done.reference.status == 0)
        done.submission = evaluate(submission, tables.text, tables.path);
    done.said = judge(done.reference, done.submission, options.match);
    // Shrinking uses the one-line queries that evaluate stored and the same column matching as the
    // verdict.
    if (done.said.kind == verdictkind::rows && options.counterexample) {
        testdatabase database(tables.text);
        done.example = shrink(done.reference.query, done.submission.query, database, options.match);
    }
    return done;
}

namespace {

int statusof(verdictkind kind) {
    switch (kind) {
        case verdictkind::same:
            return 0;
        case verdictkind::columns:
        case verdictkind::rows:
            return 1;
        case verdictkind::submissionfails:
            return 3;
        case verdictkind::referencefails:
            return 4;
    }
    return 4;
}

}  // namespace

// The statuses rise with severity, so the maximum is the worst: 1, 3, 0 gives 3. An empty list
// gives 0.
int checkstatus(const std::vector<databasecheck>& checks) {
    int status = 0;
    for (const databasecheck& each : checks) status = std::max(status, statusof(each.said.kind));
    return status;
}

const char* verdictname(const databasecheck& check) {
    switch (check.said.kind) {
        case verdictkind::same:
            return "same answer";
        case verdictkind::columns:
            return "different columns";
        case verdictkind::rows:
            return "different rows";
        case verdictkind::submissionfails:
            return "the submission fails";
        case verdictkind::referencefails:
            return check.tablesfail ? "the tables do not load" : "the reference fails";
    }
    return "";
}

}  // namespace relquery
