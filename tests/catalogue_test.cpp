// The catalogue holds each ID once, fills every argument of a form, and every ID has an
// explanation whose wrong example says it and whose right example does not, run through the
// real binary.
#include "diag/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "diag/explanations.h"

namespace fs = std::filesystem;
using namespace relquery;

namespace {

TEST(Catalogue, IdsAreUniqueAndSayTheirSeverity) {
    std::set<std::string_view> ids, names;
    std::regex shape("[EW][0-9]{4}");
    for (const diagkind& kind : catalogue()) {
        // insert() reports false in second when the value was already there, so a repeated ID or
        // name fails at its second entry.
        EXPECT_TRUE(ids.insert(kind.id).second) << kind.id;
        EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
        EXPECT_TRUE(std::regex_match(std::string(kind.id), shape)) << kind.id;
        // Both sides are truth values: an E must go with an error, and a W with anything else.
        EXPECT_EQ(kind.id[0] == 'E', kind.level == severity::error) << kind.id;
        // Addresses are compared, not contents: both lookups must return the catalogue's own
        // entry, so a copy would fail here.
        EXPECT_EQ(kindof(kind.which), &kind);
        EXPECT_EQ(kindbyid(kind.id), &kind);
    }
}

TEST(Catalogue, SayPutsEveryArgumentInItsPlaces) {
    EXPECT_EQ(say(diagid::no_column, {"\"R\"", "\"c\""}), "table \"R\" has no column \"c\"");
    // A name used twice takes one argument.
    EXPECT_EQ(say(diagid::file_shared_column, {"A", "B", "C", "n"}),
              "A and B both have a column C: rename it on one side, as in rename(B, n -> "
              "other), or join them with natjoin");
    // Each argument is a numbered marker, "<0>", "<1>" and so on. No brace left in the text shows
    // that the places were filled, and finding each marker shows that no argument was dropped.
    for (const diagkind& kind : catalogue()) {
        std::vector<std::string> args;
        for (std::size_t k = 0; k < argumentsof(kind.form).size(); ++k) {
            // Appended, not "<" + ... + ">": GCC 12 warns falsely (-Wrestrict) on that chain.
            args.push_back(std::string("<").append(std::to_string(k)).append(">"));
        }
        // The views point into args, so they are made once it has stopped growing and are used
        // while it lives.
        std::vector<std::string_view> views(args.begin(), args.end());
        std::string said = say(kind.which, views);
        EXPECT_EQ(said.find('{'), std::string::npos) << kind.id << ": " << said;
        for (const std::string& arg : args) EXPECT_NE(said.find(arg), std::string::npos) << kind.id;
    }
}

// The examples run in a fresh folder, as the explanation shows them.
std::string runexample(const diagexample& example, const fs::path& folder) {
    // Removing the folder keeps an earlier example's query.ra or said.json from being taken for
    // this one's.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The unnamed stream closes at the end of the statement, so the input is wholly on disk before
    // the command starts.
    std::ofstream(folder / "input.txt", std::ios::binary) << example.input;
    std::string command =
        "cd '" + folder.string() + "' && '" RELQUERY_BINARY "' --diagnostics-format=json ";
    command.append(example.options).append(" ");
    if (!example.queryfile.empty()) {
        std::ofstream(folder / "query.ra", std::ios::binary) << example.queryfile;
        command += "--query=query.ra ";
    }
    command += "input.txt output.txt >/dev/null 2>said.json </dev/null";
    // The exit status is not looked at, since a wrong example may well fail: what counts is the
    // JSON caught from standard error.
    std::system(command.c_str());
    std::ifstream said(folder / "said.json");
    return std::string(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
}

// Text that is not JSON, or has no diagnostics member, throws and so fails the test. An ID that is
// not a string is passed over.
std::set<std::string> idsin(const std::string& document) {
    std::set<std::string> ids;
    nlohmann::json parsed = nlohmann::json::parse(document);
    for (const auto& said : parsed.at("diagnostics")) {
        if (said.at("id").is_string()) ids.insert(said.at("id").get<std::string>());
    }
    return ids;
}

TEST(Explanations, EveryIdHasOneAndItsExamplesSayWhatTheyShow) {
    std::set<std::string_view> explained;
    for (const explanation& each : explanations()) {
        EXPECT_TRUE(explained.insert(each.id).second) << each.id;
        EXPECT_NE(kindbyid(each.id), nullptr) << each.id << " is in no catalogue entry";
    }
    fs::path folder =
        fs::temp_directory_path() / ("relquery-explain-" + std::to_string(::getpid()));
    for (const diagkind& kind : catalogue()) {
        const explanation* found = explanationof(kind.id);
        ASSERT_NE(found, nullptr) << kind.id << " has no explanation";
        EXPECT_FALSE(explaindiagnostic(kind.id).empty());
        // An example that cannot be run is checked for having an explanation, not for what it
        // says.
        if (!found->runnable) continue;
        std::string wrong = runexample(found->wrong, folder);
        EXPECT_EQ(idsin(wrong).count(std::string(kind.id)), 1u)
            << kind.id << "'s wrong example says:\n"
            << wrong;
        std::string right = runexample(found->right, folder);
        EXPECT_EQ(idsin(right).count(std::string(kind.id)), 0u)
            << kind.id << "'s right example says:\n"
            << right;
    }
    fs::remove_all(folder);
}

}  // namespace
