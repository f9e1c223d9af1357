/*
 * Tests how the deck library adds a card to a deck found by its display name. They cover the
 * line-break helper, escaping the texts as HTML, matching names by canonical equivalence but with
 * case and exact spelling kept, choosing the first of two decks with the same name, and giving the
 * card directly to the deck that is already open. They also show that a legacy deck fails to open.
 * The fixture swaps in a document maker that records a watched subclass, so a test can wait until
 * the background document has closed. Helpers write decks to disk, read them back and snapshot the
 * folder to prove that nothing else changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DeckLibraryTestSupport.h"
#include "app/library/DeckLibraryConfigurator.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCCard.h"
#include "model/FCDeck.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// CRLF counts as one break, as does a lone CR or a lone LF. "\n\r" is two breaks because it is not
// a CRLF pair, and "\r\r\n\n" gives CR, CRLF and LF, which is three replacements.
TEST(ReplacingLineBreaks, EachKindOfLineBreakBecomesOneReplacement) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"one\r\ntwo", "one<br/>\ntwo"}, {"one\rtwo", "one<br/>\ntwo"},
        {"one\ntwo", "one<br/>\ntwo"},   {"a\r\n\r\nb", "a<br/>\n<br/>\nb"},
        {"a\n\rb", "a<br/>\n<br/>\nb"},  {"\r\r\n\n", "<br/>\n<br/>\n<br/>\n"},
        {"no breaks", "no breaks"},      {"", ""},
    };
    for (const auto& c : cases) {
        // Labels any failure with the input that caused it.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, DeckLibraryTableViewController::replacingLineBreaks(c.text, "<br/>\n"));
    }
}

// The document the command opens, telling when its close has finished.
class WatchedFlashcardsDocument : public FIFlashcardsDocument {
public:
    using FIFlashcardsDocument::FIFlashcardsDocument;
    void closeWithCompletionHandler(Completion completion) override {
        // Wraps the base close so the flag is set before the caller's completion runs, passes the
        // result through unchanged, and allows a null completion.
        FIFlashcardsDocument::closeWithCompletionHandler([this, completion](bool ok) {
            closed = true;
            if (completion) completion(ok);
        });
    }
    bool closed = false;
};

class DeckLibraryAddCardTest : public DeckLibraryTest {
protected:
    void SetUp() override {
        DeckLibraryTest::SetUp();
        // Every document that addCardToDeck opens is recorded, so tests can check which file it
        // opened and wait for it to close.
        library->setAddCardDocumentMaker([this](const URL& url) {
            auto document = std::make_shared<WatchedFlashcardsDocument>(url);
            opened.push_back(document);
            return document;
        });
    }

    // A deck file of one empty study card, listed under the display name.
    std::shared_ptr<DocumentItem> makeDeck(const std::string& fileName, const std::string& displayName,
                                           const std::string& folder = {}) {
        // An empty folder puts the deck at the top of the temp dir, and a named folder lets two
        // decks share one file name.
        const std::string directory = folder.empty() ? dir.path().string() : dir.file(folder);
        fs::create_directories(directory);
        const URL url = URL::fileURLWithPath(directory + "/" + fileName);
        auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(url);
        // Creates the file and closes it before it is listed, so the deck exists on disk when the
        // library searches for it.
        EXPECT_TRUE(call([&](auto done) { document->saveToURL(url, DocumentSaveOperation::ForCreating, done); }));
        EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
        auto item = localItem(fileName, directory);
        item->setDisplayName(displayName);
        return item;
    }
    bool call(const std::function<void(Document::Completion)>& start) {
        // Turns a completion-based call into a blocking bool by running the main loop until the
        // completion fires. If it never fires, the wait fails and false is returned.
        std::optional<bool> result;
        start([&](bool ok) { result = ok; });
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    // The deck as the file holds it now.
    std::shared_ptr<FIFlashcardsDocument> read(const URL& url) {
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        EXPECT_TRUE(call([&](auto done) { document->openWithCompletionHandler(done); }));
        return document;
    }
    void close(const std::shared_ptr<FIFlashcardsDocument>& document) {
        EXPECT_TRUE(call([&](auto done) { document->closeWithCompletionHandler(done); }));
    }
    // Waits until the document addCardToDeck made has opened and closed again.
    void waitForAddition() {
        ASSERT_FALSE(opened.empty());
        auto document = opened.back();
        // Waits for the closed flag of the most recently opened document, then drains the main
        // loop so any work still queued has run.
        ASSERT_TRUE(runMainLoopUntil([&] { return document->closed; }));
        drainMainLoop();
    }
    std::shared_ptr<FCStudyCard> lastCard(const FCDeck& deck) {
        // Returns null when the last card is not an FCStudyCard, which is why callers assert that
        // it is non-null.
        return std::dynamic_pointer_cast<FCStudyCard>(deck.cards().back());
    }
    // The files under the folder with their sizes and contents' times.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot() {
        std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            files[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
        return files;
    }

    TempDir dir;
    std::vector<std::shared_ptr<WatchedFlashcardsDocument>> opened;
};

TEST_F(DeckLibraryAddCardTest, TheCardGoesToTheEndOfTheFirstDeckOfThatNameAndIsSaved) {
    auto first = makeDeck("Spanish.flashcards", "Spanish", "one");
    auto second = makeDeck("Spanish.flashcards", "Spanish", "two");
    // Both Spanish decks are listed, with the one in folder "one" first. The French item has no
    // file behind it.
    documents->deliver({localItem("French.flashcards"), first, second}, {DocumentItemAnimation::reload()});
    auto before = read(first->url());
    const auto cardsBefore = before->deck()->cards().size();
    // Reading the last key before the addition lets the test check which key the new card
    // receives.
    const auto lastKey = before->deck()->lastUsedCardPrimaryKey();
    close(before);
    const auto untouched = fs::last_write_time(second->url().path());

    // The CRLF in the top text and the LF in the bottom text each become "<br/>\n".
    DeckLibraryConfigurator::addCardToDeck("Spanish", "Hola\r\nqué tal", "Hello\nhow are you", library);
    waitForAddition();
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(first->url(), opened[0]->fileURL());
    // The key handed out is the one after the deck's last.
    auto added = lastCard(*opened[0]->deck());
    ASSERT_NE(nullptr, added);
    // For example, if the deck's last key is 5, the new card gets 6.
    EXPECT_EQ(lastKey + 1, added->primaryKey());

    auto after = read(first->url());
    ASSERT_EQ(cardsBefore + 1, after->deck()->cards().size());
    auto stored = lastCard(*after->deck());
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ("Hola<br/>\nqué tal", stored->top());
    EXPECT_EQ("Hello<br/>\nhow are you", stored->bottom());
    EXPECT_EQ(static_cast<std::int64_t>(cardsBefore + 1), after->deck()->studyCardsCount());
    close(after);
    // The second deck's write time is unchanged, which shows that only the first match was
    // written.
    EXPECT_EQ(untouched, fs::last_write_time(second->url().path()));
}

TEST_F(DeckLibraryAddCardTest, TextsAreEscapedOnceEachAsHTML) {
    auto deck = makeDeck("Signs.flashcards", "Signs");
    documents->deliver({deck}, {DocumentItemAnimation::reload()});
    library->addCardToDeck("Signs", "a < b & \"c\" > 'd'", "&amp; stays text");
    waitForAddition();
    auto after = read(deck->url());
    auto stored = lastCard(*after->deck());
    ASSERT_NE(nullptr, stored);
    // Each of <, >, &, " and ' is escaped, with the single quote written as &#x27;.
    EXPECT_EQ("a &lt; b &amp; &quot;c&quot; &gt; &#x27;d&#x27;", stored->top());
    // An existing entity is not kept: its ampersand is escaped again, so the escaping happens
    // exactly once per text.
    EXPECT_EQ("&amp;amp; stays text", stored->bottom());
    close(after);
}

TEST_F(DeckLibraryAddCardTest, NamesMatchUnderCanonicalEquivalenceButNotAcrossLetterCase) {
    auto cafe = makeDeck("Cafe.flashcards", "Caf\u00e9");
    documents->deliver({cafe}, {DocumentItemAnimation::reload()});
    const auto files = snapshot();

    // Lower case, upper case, a missing accent, a trailing space and a prefix each fail to match
    // "Café".
    for (const char* name : {"caf\u00e9", "CAF\u00c9", "Cafe", "Caf\u00e9 ", "Caf"}) {
        SCOPED_TRACE(name);
        library->addCardToDeck(name, "top", "bottom");
        // Each miss logs exactly one message that names what was asked for.
        EXPECT_EQ(1u, loggedCount(std::string("Document not found with name: ") + name + " to add card to."));
    }
    // The miss is logged at DEBUG level under the method's signature.
    EXPECT_TRUE(logged("DEBUG", "addCardToDeck(_:top:bottom:)", "Document not found with name: Caf to add card to."));
    drainMainLoop();
    EXPECT_TRUE(opened.empty());
    // No deck was opened and no file changed.
    EXPECT_EQ(files, snapshot());

    // "e" with a combining acute accent is the same name.
    library->addCardToDeck("Cafe\u0301", "top", "bottom");
    waitForAddition();
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(cafe->url(), opened[0]->fileURL());
}

TEST_F(DeckLibraryAddCardTest, TheOpenDeckGetsTheCardItselfAndAutosavesIt) {
    auto deck = makeDeck("Open.flashcards", "Open");
    documents->deliver({deck}, {DocumentItemAnimation::reload()});
    auto open = read(deck->url());
    library->setCurrentlyOpenDocument(open);
    const auto cards = open->deck()->cards().size();

    library->addCardToDeck("Open", "new top", "new bottom");
    // At once, in the open deck, and no second document on the file.
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(cards + 1, open->deck()->cards().size());
    EXPECT_EQ("new top", lastCard(*open->deck())->top());
    // The card is only in memory until the document saves.
    EXPECT_TRUE(open->hasUnsavedChanges());

    // The user goes on editing; both the card and the edit reach the file.
    lastCard(*open->deck())->setBottom("edited bottom");
    open->didChangeCardContents();
    // The open document is cleared before closing it, so the close writes both the card and the
    // edit.
    library->setCurrentlyOpenDocument(nullptr);
    close(open);
    auto after = read(deck->url());
    ASSERT_EQ(cards + 1, after->deck()->cards().size());
    EXPECT_EQ("new top", lastCard(*after->deck())->top());
    EXPECT_EQ("edited bottom", lastCard(*after->deck())->bottom());
    close(after);
}

TEST_F(DeckLibraryAddCardTest, ALegacyDeckOfThatNameFailsToOpenAndGetsNoCard) {
    const std::string package = dir.file("Old.studydeck");
    fs::create_directories(package + "/cards");
    { std::ofstream(package + "/cards/1.json") << "{\"top\": \"x\"}"; }
    auto item = localItem("Old.studydeck", dir.path().string());
    item->setDisplayName("Old");
    item->setLegacyStudydeckDocument(true);
    documents->deliver({item}, {DocumentItemAnimation::reload()});
    const auto files = snapshot();

    library->addCardToDeck("Old", "top", "bottom");
    // The document is made inside the addCardToDeck call itself, before the test waits for
    // anything.
    ASSERT_EQ(1u, opened.size());
    // The current format's document, whatever the extension.
    EXPECT_EQ(item->url(), opened[0]->fileURL());
    waitForAddition();
    // The failed open leaves the deck null and records an error, and the files on disk match the
    // earlier snapshot.
    EXPECT_EQ(nullptr, opened[0]->deck());
    EXPECT_TRUE(opened[0]->lastError().has_value());
    EXPECT_EQ(files, snapshot());
}

}  // namespace
