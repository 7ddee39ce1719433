// The batch: the manifest, the submissions, each exercise's check and the results' forms.
#include "check/batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "check/textreport.h"
#include "diag/diagnostics.h"

namespace relquery {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they stand in the file. An empty file counts as read and gives an
// empty text. When the path does not open or is a directory, `text` stays as it was, and the
// callers put their own message there.
bool readtext(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    std::error_code failed;
    // On some platforms, Linux among them, a directory opens as a stream, so without this test it
    // could pass for an empty file.
    if (!file || fs::is_directory(path, failed)) return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8length(const std::string& text, std::size_t at) {
    // `at` must be inside the text. The high bits of the first byte give the length: 0xC3 >> 5 is
    // 6, so two bytes, while a continuation byte such as 0xA9 fits no case and gives 0.
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80       ? 1
                         : byte >> 5 == 6  ? 2
                         : byte >> 4 == 14 ? 3
                         : byte >> 3 == 30 ? 4
                                           : 0;
    // A sequence cut off by the end of the text gives 0, which also keeps the loop below inside
    // the text.
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        // A continuation byte starts with the bits 10, so 0xA9 >> 6 is 2 and passes; the letter
        // "a", 0x61, gives 1 and ends the sequence as broken.
        if ((static_cast<unsigned char>(text[at + i]) >> 6) != 2) return 0;
    }
    return length;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Text for XML 1.0: the five special characters as entities, control characters (which XML
// cannot hold) and bytes that are not UTF-8 as "\xNN".
std::string xmltext(const std::string& text) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        std::size_t length = utf8length(text, i);
        auto byte = static_cast<unsigned char>(c);
        if (c == '&') {
            escaped += "&amp;";
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else if (c == '"') {
            escaped += "&quot;";
        } else if (length == 0 || (byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
            // One byte is escaped at a time, so a broken sequence does not swallow what follows:
            // "a", 0xC3, "b" becomes "a\xC3b". The length may be 0 here and is set to 1 to step
            // over just this byte.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
            length = 1;
        } else {
            escaped.append(text, i, length);
        }
        i += std::max<std::size_t>(length, 1);
    }
    return escaped;
}

// The items must be JSON already, since they are joined without quoting: strings go through
// jsonstring first. No items give "[]".
std::string jsonlist(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text + "]";
}

// Lists the first five rows at most, each as one string from rowtext. databasejson writes the full
// counts beside the lists, so 12 missing rows show as a count of 12 with five rows listed.
std::string rowsjson(const tablevalues& shape, const std::vector<rowvalues>& rows) {
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < rows.size() && i < 5; ++i) {
        listed.push_back(jsonstring(rowtext(shape, rows[i])));
    }
    return jsonlist(listed);
}

// Calls itself for the notes, so notes that hold notes nest in the same form.
std::string diagnosticjson(const diagnostic& said) {
    std::string notes;
    for (const diagnostic& note : said.notes)
        notes += (notes.empty() ? "" : ",") + diagnosticjson(note);
    return "{\"level\":" + jsonstring(levelword(said.level)) +
           ",\"line\":" + std::to_string(said.where.line) +
           ",\"column\":" + std::to_string(said.where.column) +
           ",\"inqueryfile\":" + (said.inqueryfile ? "true" : "false") +
           ",\"message\":" + jsonstring(said.message) + ",\"notes\":[" + notes + "]}";
}

// Gives the failure twice: as the text a reader sees, and as a list that a program can walk
// without parsing that text.
std::string failurejson(const answer& failed) {
    std::vector<std::string> diagnostics;
    for (const diagnostic& said : failed.diagnostics) diagnostics.push_back(diagnosticjson(said));
    return "{\"messages\":" + jsonstring(failed.messages) +
           ",\"diagnostics\":" + jsonlist(diagnostics) + "}";
}

// Each part after the verdict brings its own leading comma, and the brace is closed only at the
// end, so parts can be added or left out freely. A verdict of the same answer adds no part of its
// own kind.
std::string databasejson(const databasecheck& check) {
    std::string text =
        "{\"tables\":" + jsonstring(check.path) + ",\"verdict\":" + jsonstring(verdictname(check));
    const verdict& said = check.said;
    if (said.kind == verdictkind::columns) {
        auto mismatches = [](const std::vector<columndiff::mismatch>& list) {
            std::vector<std::string> items;
            for (const auto& each : list) {
                items.push_back("{\"position\":" + std::to_string(each.position) +
                                ",\"reference\":" + jsonstring(each.reference) +
                                ",\"submission\":" + jsonstring(each.submission) + "}");
            }
            return jsonlist(items);
        };
        std::vector<std::string> missing, extra;
        for (const auto& name : said.columns.missing) missing.push_back(jsonstring(name));
        for (const auto& name : said.columns.extra) extra.push_back(jsonstring(name));
        text += ",\"columns\":{\"missing\":" + jsonlist(missing) + ",\"extra\":" + jsonlist(extra) +
                ",\"retyped\":" + mismatches(said.columns.retyped) +
                ",\"renamed\":" + mismatches(said.columns.renamed) + "}";
    }
    if (said.kind == verdictkind::rows) {
        // Missing and extra rows are both written with the reference's result as the shape.
        const tablevalues& shape = check.reference.result;
        text += ",\"rows\":{\"missing_count\":" + std::to_string(said.rows.missing.size()) +
                ",\"extra_count\":" + std::to_string(said.rows.extra.size()) +
                ",\"missing\":" + rowsjson(shape, said.rows.missing) +
                ",\"extra\":" + rowsjson(shape, said.rows.extra) + "}";
    }
    // Tests the example itself and not the verdict, because the options can turn the search off
    // while the rows still differ.
    if (check.example) {
        const counterexample& example = *check.example;
        text += ",\"counterexample\":{\"rows\":" + std::to_string(example.rows) +
                ",\"tables\":" + std::to_string(example.tables) +
                ",\"smallest\":" + (example.smallest ? "true" : "false") +
                ",\"sentence\":" + jsonstring(examplesentence(example)) +
                ",\"input\":" + jsonstring(example.input) + "}";
    }
    if (said.kind == verdictkind::submissionfails) {
        text += ",\"submission\":" + failurejson(check.submission);
    }
    if (said.kind == verdictkind::referencefails) {
        text += ",\"reference\":" + failurejson(check.reference);
    }
    return text + "}";
}

}  // namespace

// Whole multi-byte sequences are copied as they are, so the result is UTF-8 and not pure ASCII.
// Quotes, backslashes and control characters are escaped, and a broken byte becomes the
// replacement character.
std::string jsonstring(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        std::size_t length = utf8length(text, i);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", byte);
            quoted += hex;
        } else if (length == 0) {
            quoted += "\\ufffd";  // a byte that is no UTF-8
        } else {
            quoted.append(text, i, length);
        }
        // A broken byte has length 0; without the minimum of 1 the loop would stay on it forever.
        i += std::max<std::size_t>(length, 1);
    }
    return quoted + "\"";
}

// Stops at the first faulty line. The exercises read before it stay in the result, so `problem`
// has to be looked at first. A reference or tables file that cannot be read is no problem of the
// manifest: it is marked unreadable and shows up later as a failed check.
manifest readmanifest(const std::string& path) {
    manifest read;
    std::string text;
    if (!readtext(path, text)) {
        read.problem = "cannot read the manifest \"" + path + "\"";
        return read;
    }
    // For "course/list.txt" the folder is "course", so a reference "ref/join.ra" is opened as
    // "course/ref/join.ra".
    fs::path folder = fs::path(path).parent_path();
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> fields;
        // Words end at whitespace, so names and paths cannot hold blanks, and the carriage return
        // of a "\r\n" line end falls away too.
        for (std::string word; words >> word;) fields.push_back(word);
        // The test for no fields must come first, as fields[0] would not exist. A "#" further
        // along the line is read as an ordinary field.
        if (fields.empty() || fields[0][0] == '#') continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        if (fields.size() < 4) {
            read.problem = where + "an exercise needs a name, its points, a reference and tables";
            return read;
        }
        exercise each;
        each.name = fields[0];
        char* end = nullptr;
        each.points = std::strtod(fields[1].c_str(), &end);
        // strtod stops at the first character it cannot use, so the whole field must be consumed:
        // "2.5" passes, while "2pts" stops at "p" and is refused. Zero points are allowed.
        if (*end != '\0' || each.points < 0) {
            read.problem = where + "\"" + fields[1] + "\" is not a number of points";
            return read;
        }
        each.reference.label = (folder / fields[2]).string();
        each.reference.isfile = true;
        // The message takes the place of the query's text, because evaluate hands the text of an
        // unreadable query on as its messages.
        if (!readtext(each.reference.label, each.reference.text)) {
            each.reference.unreadable = true;
            each.reference.text =
                "Input error!\n" + each.reference.label + ": error: cannot read the query file\n";
        }
        // The check for four fields above ensures at least one tables file, so checktask has a
        // database to judge.
        for (std::size_t i = 3; i < fields.size(); ++i) {
            tablesfile tables;
            tables.path = (folder / fields[i]).string();
            if (!readtext(tables.path, tables.text)) {
                tables.unreadable = true;
                tables.text =
                    "Input error!\n" + tables.path + ": error: cannot read the input file\n";
            }
            each.tables.push_back(std::move(tables));
        }
        read.exercises.push_back(std::move(each));
    }
    if (read.exercises.empty()) read.problem = "the manifest \"" + path + "\" names no exercise";
    return read;
}

std::vector<submission> findsubmissions(const std::string& folder) {
    std::vector<submission> found;
    std::error_code failed;
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the code below then returns the folder itself as the one submission.
    for (const auto& entry : fs::directory_iterator(folder, failed)) {
        if (entry.is_directory(failed)) {
            found.push_back({entry.path().filename().string(), entry.path().string()});
        }
    }
    // Directory entries come in no specified order; sorting keeps the reports the same from run to
    // run.
    std::sort(found.begin(), found.end(),
              [](const submission& a, const submission& b) { return a.name < b.name; });
    if (found.empty()) {
        std::string name = fs::path(folder).lexically_normal().filename().string();
        // A path with a slash at its end, such as "work/ann/", has an empty last part. Its
        // absolute form keeps that slash, parent_path drops it, and the name is "ann".
        if (name.empty()) name = fs::absolute(folder, failed).parent_path().filename().string();
        found.push_back({name, folder});
    }
    return found;
}

// Runs checkone over each database in turn and gathers JSON and report from each of them, but
// takes the verdict from the worst one. The points are given in full or not at all.
taskresult checktask(const exercise& task, const submission& who, const checkoptions& options) {
    taskresult result;
    result.maxscore = task.points;
    std::string path = (fs::path(who.folder) / (task.name + ".ra")).string();
    querysource answer;
    answer.label = path;
    answer.isfile = true;
    // A missing file does not end the check: the databases still go through checkone, so a failing
    // reference or tables file is still found and outranks the missing submission.
    if (!readtext(path, answer.text)) {
        answer.unreadable = true;
        answer.text =
            "Input error!\n" + path + ": error: no submission file " + task.name + ".ra\n";
    }
    std::vector<std::string> databases;
    // Starts below 0, the status of the same answer, so that the first database sets the verdict
    // in any case.
    int worst = -1;
    std::vector<databasecheck> checks;
    for (const tablesfile& tables : task.tables) {
        checks.push_back(checkone(task.reference, answer, tables, options));
        databases.push_back(databasejson(checks.back()));
        result.report += textreport(checks.back(), "");
        // A list of one gives the status of this database alone. The strict comparison keeps the
        // earliest among equals: statuses 1, 3, 3 take the verdict of the second database.
        int status = checkstatus({checks.back()});
        if (status > worst) {
            worst = status;
            result.verdict = verdictname(checks.back());
        }
    }
    // Status 4 means that the reference or the tables failed, so the submission was not judged; 1
    // and 3 are the submission's own failures.
    result.passed = worst == 0;
    result.erred = worst == 4;
    result.score = result.passed ? task.points : 0;
    result.json = "{\"name\":" + jsonstring(task.name) + ",\"file\":" + jsonstring(path) +
                  ",\"verdict\":" + jsonstring(result.verdict) +
                  ",\"score\":" + number(result.score) + ",\"max_score\":" + number(task.points) +
                  ",\"databases\":" + jsonlist(databases) + "}";
    return result;
}

// Leaves `passed` and `erred` false, so junitxml counts the task as a failure and not as an error.
// The reason serves as both verdict and report.
taskresult stoppedtask(const exercise& task, const std::string& why) {
    taskresult result;
    result.maxscore = task.points;
    result.verdict = why;
    result.report = why + "\n";
    result.json = "{\"name\":" + jsonstring(task.name) + ",\"verdict\":" + jsonstring(why) +
                  ",\"score\":0,\"max_score\":" + number(task.points) + ",\"databases\":[]}";
    return result;
}

std::string summarytable(const batchresults& batch) {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> heading = {"submission"};
    for (const exercise& each : batch.exercises) heading.push_back(each.name);
    heading.push_back("score");
    cells.push_back(heading);
    for (std::size_t s = 0; s < batch.submissions.size(); ++s) {
        std::vector<std::string> row = {batch.submissions[s].name};
        double score = 0, most = 0;
        for (const taskresult& result : batch.results[s]) {
            row.push_back(result.verdict);
            score += result.score;
            most += result.maxscore;
        }
        row.push_back(number(score) + "/" + number(most));
        cells.push_back(row);
    }
    // There is one width per heading cell, so a submission must not have more results than there
    // are exercises, or the index below runs past the end. Widths are counted in bytes.
    std::vector<std::size_t> widths(heading.size());
    for (const auto& row : cells) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column's width plus two blanks: "ann" in a column of width 10 gets 9.
            // The last cell gets none, so lines have no trailing blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string resultsjson(const batchresults& batch) {
    std::vector<std::string> exercises, submissions;
    for (const exercise& each : batch.exercises) {
        std::vector<std::string> tables;
        for (const tablesfile& file : each.tables) tables.push_back(jsonstring(file.path));
        exercises.push_back("{\"name\":" + jsonstring(each.name) +
                            ",\"points\":" + number(each.points) +
                            ",\"reference\":" + jsonstring(each.reference.label) +
                            ",\"tables\":" + jsonlist(tables) + "}");
    }
    for (std::size_t s = 0; s < batch.submissions.size(); ++s) {
        std::vector<std::string> results;
        double score = 0, most = 0;
        for (const taskresult& result : batch.results[s]) {
            // The object was built by checktask or stoppedtask and goes in unchanged; quoting it
            // again would turn it into a string.
            results.push_back(result.json);
            score += result.score;
            most += result.maxscore;
        }
        submissions.push_back("{\"name\":" + jsonstring(batch.submissions[s].name) +
                              ",\"score\":" + number(score) + ",\"max_score\":" + number(most) +
                              ",\"exercises\":" + jsonlist(results) + "}");
    }
    return "{\"exercises\":" + jsonlist(exercises) + ",\"submissions\":" + jsonlist(submissions) +
           "}\n";
}

std::string junitxml(const batchresults& batch) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (std::size_t s = 0; s < batch.submissions.size(); ++s) {
        std::size_t failures = 0, errors = 0;
        for (const taskresult& result : batch.results[s]) {
            // The flags add up as 0 or 1. A result that is neither passed nor erred is a failure,
            // so no result is counted on both sides.
            failures += !result.passed && !result.erred;
            errors += result.erred;
        }
        std::string name = xmltext(batch.submissions[s].name);
        xml += "  <testsuite name=\"" + name + "\" tests=\"" +
               std::to_string(batch.exercises.size()) + "\" failures=\"" +
               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\">\n";
        for (std::size_t e = 0; e < batch.exercises.size(); ++e) {
            // Results are matched to exercises by position, so each submission needs one result
            // per exercise, in the manifest's order.
            const taskresult& result = batch.results[s][e];
            xml += "    <testcase classname=\"" + name + "\" name=\"" +
                   xmltext(batch.exercises[e].name) + "\"";
            if (result.passed) {
                xml += "/>\n";
                continue;
            }
            const char* kind = result.erred ? "error" : "failure";
            xml += ">\n      <" + std::string(kind) + " message=\"" + xmltext(result.verdict) +
                   "\">" + xmltext(result.report) + "</" + kind + ">\n    </testcase>\n";
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}

// `which` is the submission's index and must lie within batch.results. The total is the sum of the
// tests' scores.
std::string gradescopejson(const batchresults& batch, std::size_t which) {
    std::vector<std::string> tests;
    double score = 0;
    for (std::size_t e = 0; e < batch.exercises.size(); ++e) {
        const taskresult& result = batch.results[which][e];
        score += result.score;
        tests.push_back(
            "{\"name\":" + jsonstring(batch.exercises[e].name) +
            ",\"score\":" + number(result.score) + ",\"max_score\":" + number(result.maxscore) +
            ",\"output\":" + jsonstring(result.report) + ",\"visibility\":\"visible\"}");
    }
    return "{\"score\":" + number(score) + ",\"tests\":" + jsonlist(tests) + "}\n";
}

// Four fields a line ahead (score, passed, erred, and the lengths), then the three texts.
std::string serialize(const taskresult& result) {
    // The first line holds both scores, both flags as 1 or 0, and the byte lengths of verdict,
    // JSON and report. With the lengths known, the texts need no escaping and may hold line feeds.
    return number(result.score) + " " + number(result.maxscore) + " " +
           (result.passed ? "1" : "0") + " " + (result.erred ? "1" : "0") + " " +
           std::to_string(result.verdict.size()) + " " + std::to_string(result.json.size()) + " " +
           std::to_string(result.report.size()) + "\n" + result.verdict + result.json +
           result.report;
}

// The scores are written into `result` before the lengths are checked, so its contents count only
// when true is returned.
bool deserialize(const std::string& bytes, taskresult& result) {
    std::size_t feed = bytes.find('\n');
    if (feed == std::string::npos) return false;
    std::istringstream head(bytes.substr(0, feed));
    int passed = 0, erred = 0;
    std::size_t verdict = 0, json = 0, report = 0;
    if (!(head >> result.score >> result.maxscore >> passed >> erred >> verdict >> json >>
          report)) {
        return false;
    }
    // The total must match exactly, which refuses output cut short or with bytes left over. With
    // the line feed at 14 and lengths 11, 80 and 13, it must be 15 + 104 = 119 bytes.
    if (bytes.size() != feed + 1 + verdict + json + report) return false;
    result.passed = passed == 1;
    result.erred = erred == 1;
    result.verdict = bytes.substr(feed + 1, verdict);
    result.json = bytes.substr(feed + 1 + verdict, json);
    result.report = bytes.substr(feed + 1 + verdict + json, report);
    return true;
}

}  // namespace relquery
