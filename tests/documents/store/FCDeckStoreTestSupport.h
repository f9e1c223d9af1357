/*
 * Shared helpers for the deck-store tests: writing, reading and existence checks on raw paths,
 * builders for deck and study card values in the shape the store saves, and a fixture that opens a
 * fresh version-1 store in a temporary parent folder before each test. Tests save the built values
 * through the fixture and compare them with what the store or context returns.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "documents/store/FCDeckStoreV1.h"
#include "model/FCModelTestSupport.h"
#include "support/TestEnvironment.h"

namespace store_test {

inline void writeFile(const std::string& path, const std::string& text) {
    // Parent folders are created first, so a test can write into a deck folder that does not exist
    // yet, such as a hand-made broken deck.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the text byte for byte; the temporary stream is flushed and closed at the
    // end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
    // A missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a symlink counts as existing whatever it points to;
    // the error_code overload returns false for a missing path instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// A serialized deck as the context writes one, with the given cards.
inline Value serializedDeck(const std::string& identifier, const std::string& title, Value cards = Value::array()) {
    // studyCardsCount follows the cards passed in, 0 for the default empty array; downloadDate and
    // author are empty Values.
    return Value::dictionary({
        {"identifier", identifier},
        {"title", title},
        {"coverStyle", Value::dictionary({{"startColor", "#111111"}, {"endColor", "#222222"}, {"icon", "star"}})},
        {"studyCardsCount", static_cast<std::int64_t>(cards.count())},
        {"studyProgress", 12.5},
        {"preferredStudyDirection", 1},
        {"downloadDate", Value()},
        {"author", Value()},
        {"cards", std::move(cards)},
    });
}

inline Value studyCardDictionary(const std::string& identifier, const std::string& top, const std::string& bottom) {
    // Both stats fields are empty Values.
    return Value::dictionary({{"type", "studycard"},
                              {"identifier", identifier},
                              {"top", top},
                              {"bottom", bottom},
                              {"studystats", Value()},
                              {"reversestudystats", Value()}});
}

// A fresh version-1 store in a temporary parent folder.
class DeckStoreV1Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared so that loggedLineContaining only finds lines written during this test.
        fc_test::clearLogBacklog();
        // Opening in dir_ creates the DeckLibrary_v1 folder under it; a failure ends the test
        // here.
        store_ = FCDeckStoreV1::openDeckStoreInDirectory(dir_.str(), nullptr);
        ASSERT_TRUE(store_);
    }

    // A deck's folder is its identifier plus ".deck" inside the store folder.
    std::string deckPath(const std::string& identifier) const { return store_->storePath() + "/" + identifier + ".deck"; }

    void save(const Value& deck) {
        Error error;
        ASSERT_TRUE(store_->saveSerializedDeck(deck, &error)) << error.description();
    }

    // Declared before store_, so the store is destroyed before the temporary folder.
    memorant_test::TempDir dir_;
    std::shared_ptr<FCDeckStoreV1> store_;
};

}  // namespace store_test
