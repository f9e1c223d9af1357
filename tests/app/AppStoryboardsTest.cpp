// Every scene the app's code makes by identifier is in the storyboard it
// asks: the identifiers and storyboard names are read from the app's sources
// (string literals and their named constants), and each scene is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/remote/RemoteControlUIViewController.h"
#include "app/study/FIStudyModeViewController.h"
#include "app/study/MultipleChoicePageViewController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(MEMORANT_TEST_FIXTURES).parent_path().parent_path();

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One place that makes a scene: where, the identifier and, when the code
// names it, the storyboard.
struct Instantiation {
    std::string where;
    std::string identifier;
    std::optional<std::string> storyboard;
};

class AppSources {
public:
    AppSources() {
        for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / "app")) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h") continue;
            files_[entry.path()] = readText(entry.path());
        }
        // `constexpr const char* kName = "text";`, by file and by its class
        // (named as the file).
        const std::regex constant(R"re(constexpr\s+const\s+char\s*\*\s*(k\w+)\s*=\s*"([^"]*)")re");
        for (const auto& [path, text] : files_)
            for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) {
                constants_[path.string() + "#" + (*it)[1].str()] = (*it)[2].str();
                constants_[path.stem().string() + "::" + (*it)[1].str()] = (*it)[2].str();
            }
    }

    std::vector<Instantiation> instantiations() const {
        std::vector<Instantiation> found;
        const std::regex call(R"re((instantiate<[^>]*>|instantiateViewControllerWithIdentifier)\s*\(\s*([^)]*?)\s*\))re");
        const std::regex named(R"re(storyboardWithName\s*\(\s*([^)]*?)\s*\))re");
        for (const auto& [path, text] : files_) {
            if (path.extension() != ".cpp") continue;
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
                const auto at = static_cast<std::size_t>(it->position());
                auto identifier = resolve(path, (*it)[2].str());
                if (!identifier) continue;  // a parameter: its callers name the scene
                Instantiation made{path.filename().string() + ":" + std::to_string(lineOf(text, at)), *identifier,
                                   std::nullopt};
                // The storyboard named in the same statement, else the one the
                // function falls back to ("if (!board) board = ...").
                const std::size_t statement = text.find_last_of(";{}", at - 1);
                const std::string before = text.substr(statement + 1, at - statement - 1);
                std::smatch match;
                if (std::regex_search(before, match, named)) {
                    made.storyboard = resolve(path, match[1].str());
                } else if (before.find("board->") != std::string::npos) {
                    // Within the same function: after the end of the one before.
                    const std::size_t functionStart = text.rfind("\n}", at);
                    const std::string upTo =
                        text.substr(functionStart == std::string::npos ? 0 : functionStart,
                                    at - (functionStart == std::string::npos ? 0 : functionStart));
                    std::string last;
                    for (std::sregex_iterator n(upTo.begin(), upTo.end(), named), e; n != e; ++n) last = (*n)[1].str();
                    if (!last.empty()) made.storyboard = resolve(path, last);
                }
                found.push_back(made);
            }
        }
        return found;
    }

private:
    static std::size_t lineOf(const std::string& text, std::size_t at) {
        return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    }

    // A literal, a constant of the file or of its header, or Class::kName.
    std::optional<std::string> resolve(const fs::path& path, const std::string& argument) const {
        static const std::regex literal(R"re(^(?:std::string\()?"([^"]*)"\)?$)re");
        std::smatch match;
        if (std::regex_match(argument, match, literal)) return match[1].str();
        for (const std::string& key : {path.string() + "#" + argument,
                                       fs::path(path).replace_extension(".h").string() + "#" + argument, argument})
            if (auto it = constants_.find(key); it != constants_.end()) return it->second;
        return std::nullopt;
    }

    std::map<fs::path, std::string> files_;
    std::map<std::string, std::string> constants_;
};

TEST(AppStoryboards, EverySceneTheAppMakesByIdentifierIsInTheStoryboardItAsks) {
    // Defined when the screens that show them are first needed.
    MultipleChoicePageViewController::registerStoryboard();
    RemoteControlUIViewController::registerStoryboard();
    FIStudyModeViewController::registerStoryboardScenes();
    const auto instantiations = AppSources().instantiations();
    std::set<std::pair<std::string, std::string>> named;
    for (const auto& made : instantiations)
        if (made.storyboard) named.insert({*made.storyboard, made.identifier});
    // The scanner finds what it should: the remote control's help page and
    // the study screen's editor are made from the storyboard they name.
    ASSERT_TRUE(named.count({"Main_nextgen", "HelpContentViewController"})) << instantiations.size();
    ASSERT_TRUE(named.count({"Main_nextgen", "EditStudyCardViewController"}));

    for (const auto& made : instantiations) {
        SCOPED_TRACE(made.where + ": '" + made.identifier + "'");
        if (made.storyboard) {
            auto storyboard = Storyboard::storyboardWithName(*made.storyboard);
            ASSERT_TRUE(storyboard->hasScene(made.identifier)) << "not in " << *made.storyboard;
            EXPECT_NE(nullptr, storyboard->instantiateViewControllerWithIdentifier(made.identifier));
        }
    }
}

}  // namespace
