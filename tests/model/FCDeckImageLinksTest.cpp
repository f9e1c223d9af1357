/*
 * Checks how card-attachment image links in card text get a deck id injected, switched to another
 * deck id, or removed, and how the image file names used by a deck are listed. `LinkedTree` gives
 * a fixed two-level tree whose texts mix quoting styles, repeated names and an unquoted link. The
 * helpers turn the texts and statistics into short strings to compare. Both rewriting calls can
 * also drop statistics, for sharing, in the way the second test shows.
 */
#include <gtest/gtest.h>

#include "model/FCCImageInventory.h"
#include "model/FCDeck.h"
#include "model/FCStudyStats.h"
#include "platform/foundation/StringUtils.h"
#include "tests/model/FCModelTestSupport.h"

using fc_test::clearLogBacklog;
using fc_test::loggedLineContaining;

namespace {

const std::string kTitle = "Map <img src=\"card-attachment://t.png\">";
const std::string kTop = "<img src=\"card-attachment://x.png\">";
// The bottom mixes single quotes, a repeated x.png, and an unquoted upper-case link. The expected
// texts show that the unquoted link is never rewritten.
const std::string kBottom = "x <img src='card-attachment://x.png'><img src='card-attachment://y.png'> CARD-ATTACHMENT://z";

// [topic(kTitle) [study(kTop, kBottom)], study(nil, "plain")]
struct LinkedTree {
    // Members are initialised in declaration order, and the constructor then places `inner` under
    // the topic, which gives the layout above.
    std::shared_ptr<FCTopicCard> topic = FCTopicCard::topicCardWithTitle(kTitle, 1);
    std::shared_ptr<FCStudyCard> inner = FCStudyCard::studyCardWithTop(kTop, kBottom, 2);
    std::shared_ptr<FCStudyCard> plain = FCStudyCard::studyCardWithTop(std::nullopt, "plain", 3);
    LinkedTree() { topic->setCards({inner}); }
    FCCardArray cards() const { return {topic, plain}; }
    // Joins all five texts with "|" so one compare covers the whole tree. The plain card's missing
    // top shows as "(nil)".
    std::string texts() const {
        return *topic->title() + "|" + *inner->top() + "|" + *inner->bottom() + "|" + plain->top().value_or("(nil)") +
               "|" + *plain->bottom();
    }
};

// Gives "F" when forward statistics exist and "R" when reverse statistics exist, each replaced by
// "-" when missing.
std::string statsState(const FCStudyCard& card) {
    return std::string(card.studyStats() ? "F" : "-") + (card.reverseStudyStats() ? "R" : "-");
}

// Also expects `findImageNamesUsedInHtml` to report success, so a failed parse fails the calling
// test.
std::vector<std::string> namesIn(const std::string& html) {
    std::vector<std::string> names;
    EXPECT_TRUE(FCCImageInventory::findImageNamesUsedInHtml(html, names));
    return names;
}

}  // namespace

TEST(FCDeckImageLinks, InjectUpdateAndRemoveRoundTrip) {
    LinkedTree tree;
    const std::string original = tree.texts();

    FCDeck::injectDeckIdentifier("d1", tree.cards(), false);
    EXPECT_EQ(
        "Map <img src=\"card-attachment:d1/t.png\">|<img src=\"card-attachment:d1/x.png\">|"
        "x <img src='card-attachment:d1/x.png'><img src='card-attachment:d1/y.png'> CARD-ATTACHMENT://z|"
        "(nil)|plain",
        tree.texts());
    EXPECT_EQ("FR", statsState(*tree.inner));

    FCDeck::updateCardImageLinksFromDeckId("d1", "d2", tree.cards(), false);
    EXPECT_EQ(original, stringByReplacingOccurrences(tree.texts(), "card-attachment:d2/", "card-attachment://"));
    EXPECT_EQ(std::string::npos, tree.texts().find("d1/"));

    // Removal needs the current deck id. After the d1 call the text still differs, and only the d2
    // call restores it.
    FCDeck::removeDeckIdentifier("d1", tree.cards());  // names no link: nothing changes
    EXPECT_NE(original, tree.texts());
    FCDeck::removeDeckIdentifier("d2", tree.cards());
    EXPECT_EQ(original, tree.texts());
    EXPECT_EQ("FR", statsState(*tree.plain));
}

// With true, injection drops both statistics from every study card. When new statistics are set
// and the update runs with true, only the forward ones are dropped, which leaves "-R".
TEST(FCDeckImageLinks, ResettingStatisticsForSharing) {
    LinkedTree tree;
    FCDeck::injectDeckIdentifier("d1", tree.cards(), true);
    EXPECT_EQ("--", statsState(*tree.inner));
    EXPECT_EQ("--", statsState(*tree.plain));

    for (const auto& card : {tree.inner, tree.plain}) {
        card->setStudyStats(std::make_shared<FCStudyStats>());
        card->setReverseStudyStats(std::make_shared<FCStudyStats>());
    }
    FCDeck::updateCardImageLinksFromDeckId("d1", "d2", tree.cards(), true);
    EXPECT_EQ("-R", statsState(*tree.inner));
    EXPECT_EQ("-R", statsState(*tree.plain));
}

// Names are taken from links inside single quotes, double quotes or pipes. The scheme matches in
// any case and a deck-id prefix is stripped. Repeats are kept in document order, and an unquoted
// link is skipped.
TEST(FCCImageInventory, FindsQuotedAttachmentLinks) {
    struct Case {
        const char* html;
        std::vector<std::string> names;
    } cases[] = {
        {"<img src='card-attachment://a.png'>", {"a.png"}},
        {"<img src=\"card-attachment:d1/b.png\"><img src=\"CARD-ATTACHMENT://c.png\">", {"b.png", "c.png"}},
        {"|card-attachment://d.png|", {"d.png"}},
        {"\"card-attachment://x.png\" 'card-attachment:d1/x.png'", {"x.png", "x.png"}},
        {"<img src=card-attachment://e.png>", {}},
        {"<p>no images</p>", {}},
        // Only the last path component is a file name: nothing reaches outside
        // the deck's folder, and links that name no file are left out.
        {"\"card-attachment://../../secret/f.png\"", {"f.png"}},
        {"\"card-attachment://..\" \"card-attachment:\" \"card-attachment:d1/.\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.names, namesIn(c.html)) << c.html;

    // Existing entries stay in front and new names are appended. A link whose last component is
    // ".." is skipped with a WARN line quoting the rest of the link.
    clearLogBacklog();
    std::vector<std::string> names{"kept"};
    EXPECT_TRUE(FCCImageInventory::findImageNamesUsedInHtml("'card-attachment://..' 'card-attachment://g.gif'", names));
    EXPECT_EQ((std::vector<std::string>{"kept", "g.gif"}), names);
    EXPECT_TRUE(loggedLineContaining(" WARN| Ignoring card-attachment link without file name: //.. |"));
}

// The cover's custom image comes first and keeps only its file name, so "../covers/cover.jpg"
// lists as "cover.jpg". Card images follow in walk order with repeats.
TEST(FCDeckImageLinks, ListsTheImagesOfTheDeck) {
    FCDeck deck;
    auto cover = std::make_shared<FCCoverStyle>();
    cover->setCustomImageName("cover.jpg");
    deck.setCoverStyle(cover);
    auto card = FCStudyCard::studyCardWithTop(
        "<img src=\"card-attachment://p.png\"> and <img src=\"card-attachment://p.png\">", std::nullopt, 1);
    deck.setCards({card});
    EXPECT_EQ((std::vector<std::string>{"cover.jpg", "p.png", "p.png"}), deck.listNamesOfAllImagesUsedInDeck());

    // Depth first: a topic's title before its children, a top before its bottom.
    LinkedTree tree;
    deck.setCards(tree.cards());
    cover->setCustomImageName("../covers/cover.jpg");
    EXPECT_EQ((std::vector<std::string>{"cover.jpg", "t.png", "x.png", "x.png", "y.png"}),
              deck.listNamesOfAllImagesUsedInDeck());

    // A new deck with no cards lists nothing, so the default cover style contributes no name.
    // `listNamesOfImagesUsedInCards` never includes a cover.
    FCDeck bare;
    // Some cards alone: no cover.
    EXPECT_EQ((std::vector<std::string>{"t.png", "x.png", "x.png", "y.png"}),
              FCDeck::listNamesOfImagesUsedInCards(tree.cards()));
    EXPECT_EQ((std::vector<std::string>{"p.png", "p.png"}), FCDeck::listNamesOfImagesUsedInCards({card}));

    EXPECT_TRUE(bare.listNamesOfAllImagesUsedInDeck().empty());
}
