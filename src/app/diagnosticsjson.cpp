/*
 * Turns a run's report into one indented JSON text ending in a line feed. Each diagnostic becomes
 * an object, and its places, notes and fixits all name the file that was stored with it. Keys are
 * written in the order they are first assigned, so moving an assignment changes the text.
 */
#include "app/diagnosticsjson.h"

#include <nlohmann/json.hpp>

namespace relquery {

namespace {

using json = nlohmann::ordered_json;

json placeof(const place& where, const std::string& file) {
    json at = {{"file", file}};
    if (where.known()) {
        // An unknown position leaves the file alone; a known one of length 0 gets length 1.
        at["line"] = where.line;
        at["column"] = where.column;
        at["length"] = std::max<std::size_t>(where.length, 1);
    }
    return at;
}

json placesof(const diagnostic& what, const std::string& file) {
    // A default json value is null, so starting from an array makes an unknown position give [].
    json places = json::array();
    if (what.where.known()) places.push_back(placeof(what.where, file));
    return places;
}

json diagnosticof(const diagnostic& what, const std::string& file) {
    const diagkind* kind = kindof(what.id);
    json said;
    // A null kind gives a null id and group.
    said["id"] = kind ? json(kind->id) : json(nullptr);
    said["group"] = kind ? json(kind->group) : json(nullptr);
    said["severity"] = levelword(what.level);
    said["message"] = what.message;
    said["places"] = placesof(what, file);
    json notes = json::array();
    // Goes one level deep: a note's own notes and fixits are left out.
    for (const diagnostic& note : what.notes) {
        notes.push_back({{"message", note.message}, {"places", placesof(note, file)}});
    }
    said["notes"] = std::move(notes);
    json fixits = json::array();
    for (const fixit& fix : what.fixits) {
        fixits.push_back({{"replacement", fix.replacement}, {"place", placeof(fix.where, file)}});
    }
    said["fixits"] = std::move(fixits);
    return said;
}

}  // namespace

std::string diagnosticsjson(const runreport& report) {
    json document;
    document["status"] = report.status;
    document["fixed"] = report.fixed;
    json all = json::array();
    for (const saiddiagnostic& each : report.said)
        all.push_back(diagnosticof(each.what, each.file));
    document["diagnostics"] = std::move(all);
    // Invalid UTF-8 in a name or a line is replaced, so the document always parses.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace relquery
