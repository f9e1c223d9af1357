#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/FCReversedStudyCard.h"
#include "model/FCStudyList.h"
#include "tests/model/FCModelTestSupport.h"

using fc_test::studyCard;

namespace {

// How an entry of the order reads: "q:" and the card's top studied question
// first, "a:" and the top of the card a view wraps.
std::vector<std::string> readOrder(const FCStudyList& list) {
    std::vector<std::string> read;
    for (const auto& card : list.cards()) {
        if (card->isReversed())
            read.push_back("a:" + static_cast<const FCReversedStudyCard&>(*card).originalCard()->top().value_or(""));
        else
            read.push_back("q:" + card->top().value_or(""));
    }
    return read;
}

}  // namespace

// Each block of the list holds what the order must sort out: a card, no
// card, a view given before the card it wraps, that card, the first card
// again, and a card whose key lies far from the others. A long list is
// worked out on several threads and must come out as a short one does.
TEST(FCStudyList, EachFormOfACardIsStudiedOnceInTheOrderGivenHoweverLongTheList) {
    struct Case {
        const char* name;
        int blocks;
    };
    for (const auto& [name, blocks] : {Case{"short", 3}, Case{"long", 15000}}) {
        FCStudyCardArray given;
        std::vector<std::string> forward, backward, both;
        for (int block = 0; block < blocks; ++block) {
            const std::string a = "a" + std::to_string(block), b = "b" + std::to_string(block),
                              c = "c" + std::to_string(block);
            auto first = studyCard(a, "", 3 * block + 1);
            auto second = studyCard(b, "", 3 * block + 2);
            auto far = studyCard(c, "", (std::int64_t{1} << 40) + block);
            given.insert(given.end(), {first, nullptr, std::make_shared<FCReversedStudyCard>(second), second,
                                       first, far});
            for (const auto& top : {a, b, c}) {
                forward.push_back("q:" + top);
                backward.push_back("a:" + top);
                both.insert(both.end(), {"q:" + top, "a:" + top});
            }
        }
        EXPECT_EQ(forward, readOrder(FCStudyList::forDirection(given, 0))) << name;
        EXPECT_EQ(backward, readOrder(FCStudyList::forDirection(given, 1))) << name;
        EXPECT_EQ(both, readOrder(FCStudyList::forDirection(given, 2))) << name;
        EXPECT_EQ(0u, FCStudyList::forDirection(given, 3).size()) << name;
    }
}
