/*
 * Describes the deck, cover style, study card, topic card and study statistics to the record layer
 * as entity classes: each class name with its typed properties, each property a getter that boxes
 * a model value into a BPValue and a setter that unboxes one. Each description is built once, by a
 * lambda initializing a function-local static, and the same instance is returned on every later
 * call. Getters give std::monostate where the model value is absent. Setters return false and
 * leave the object unchanged when the value has the wrong type. FCCCardFromObject turns decoded
 * objects back into cards for the topic's cards setter.
 */
#include "documents/records/FCCModelEntityClasses.h"

#include "model/FCCard.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/FCStudyStats.h"

namespace {

using K = BPPropertyKind;

// A string property over an optional<std::string> getter and setter.
template <class T, class Get, class Set>
void stringProperty(BPEntityClass& c, const char* name, Get get, Set set) {
    // The setter accepts only the std::string alternative. A nil or any other value returns false,
    // so a string property cannot be cleared through it.
    c.property<T>(
        name, K::String, [get](const T& o) { return BPValueFromOptionalString((o.*get)()); },
        [set](T& o, BPValue&& v) {
            auto s = std::get_if<std::string>(&v);
            if (!s) return false;
            (o.*set)(std::move(*s));
            return true;
        });
}

// Shared by the Long properties: BPValueInteger gives no integer for a value it cannot read as
// one, and then the setter is not called.
template <class T>
bool setInteger(BPValue& v, T& o, void (T::*set)(std::int64_t)) {
    auto i = BPValueInteger(v);
    if (!i) return false;
    (o.*set)(*i);
    return true;
}

}  // namespace

// The study card is tried before the topic. Any object that exactly<> yields as neither of the two
// gives nullptr, which the topic's cards setter treats as a failure for the whole array.
std::shared_ptr<FCCard> FCCCardFromObject(const BPObject& object) {
    if (auto card = object.exactly<FCStudyCard>()) return card;
    if (auto topic = object.exactly<FCTopicCard>()) return topic;
    return nullptr;
}

const BPEntityClass& FCDeckEntityClass() {
    // A function-local static is initialized once even under concurrent first calls, so the
    // properties are registered exactly once.
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<FCDeck>("FCDeck");
        c.property<FCDeck>(
            "coverStyle", K::Object,
            [](const FCDeck& d) -> BPValue {
                auto style = d.coverStyle();
                // A deck without a style boxes to monostate rather than to an empty object.
                if (!style) return std::monostate{};
                return BPObject::of(style);
            },
            [](FCDeck& d, BPValue&& v) {
                auto o = std::get_if<BPObject>(&v);
                auto style = o ? o->exactly<FCCoverStyle>() : nullptr;
                // Rejects both a non-object value and an object that is not exactly an
                // FCCoverStyle, so the setter never sets the style to null.
                if (!style) return false;
                d.setCoverStyle(style);
                return true;
            });
        c.property<FCDeck>(
            "studyCardsCount", K::Long, [](const FCDeck& d) -> BPValue { return d.studyCardsCount(); },
            [](FCDeck& d, BPValue&& v) { return setInteger(v, d, &FCDeck::setStudyCardsCount); });
        c.property<FCDeck>(
            "studyProgress", K::Double, [](const FCDeck& d) -> BPValue { return d.studyProgress(); },
            [](FCDeck& d, BPValue&& v) {
                // Unlike the integer properties, the double is unboxed inline with BPValueDouble;
                // a failed read leaves the progress as it was.
                auto x = BPValueDouble(v);
                if (!x) return false;
                d.setStudyProgress(*x);
                return true;
            });
        c.property<FCDeck>(
            "preferredStudyDirection", K::Long, [](const FCDeck& d) -> BPValue { return d.preferredStudyDirection(); },
            [](FCDeck& d, BPValue&& v) { return setInteger(v, d, &FCDeck::setPreferredStudyDirection); });
        stringProperty<FCDeck>(c, "topPreferredLocaleIdentifier", &FCDeck::topPreferredLocaleIdentifier,
                               &FCDeck::setTopPreferredLocaleIdentifier);
        stringProperty<FCDeck>(c, "bottomPreferredLocaleIdentifier", &FCDeck::bottomPreferredLocaleIdentifier,
                               &FCDeck::setBottomPreferredLocaleIdentifier);
        return c;
    }();
    return c;
}

const BPEntityClass& FCCoverStyleEntityClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<FCCoverStyle>("FCCoverStyle");
        stringProperty<FCCoverStyle>(c, "startHexColor", &FCCoverStyle::startHexColor, &FCCoverStyle::setStartHexColor);
        stringProperty<FCCoverStyle>(c, "endHexColor", &FCCoverStyle::endHexColor, &FCCoverStyle::setEndHexColor);
        stringProperty<FCCoverStyle>(c, "iconName", &FCCoverStyle::iconName, &FCCoverStyle::setIconName);
        stringProperty<FCCoverStyle>(c, "customImageName", &FCCoverStyle::customImageName,
                                     &FCCoverStyle::setCustomImageName);
        return c;
    }();
    return c;
}

const BPEntityClass& FCStudyCardEntityClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<FCStudyCard>("FCStudyCard");
        stringProperty<FCStudyCard>(c, "top", &FCStudyCard::top, &FCStudyCard::setTop);
        stringProperty<FCStudyCard>(c, "bottom", &FCStudyCard::bottom, &FCStudyCard::setBottom);
        // Captures c by reference, which holds only because both calls below run before the
        // initializing lambda returns c.
        auto statsProperty = [&c](const char* name, std::shared_ptr<FCStudyStats> (FCStudyCard::*get)() const,
                                  void (FCStudyCard::*set)(std::shared_ptr<FCStudyStats>)) {
            c.property<FCStudyCard>(
                name, K::Object,
                [get](const FCStudyCard& card) -> BPValue {
                    // The getter and setter are chosen by the member pointers, so studyStats and
                    // reverseStudyStats share one body and differ only in the accessor.
                    auto stats = (card.*get)();
                    if (!stats) return std::monostate{};
                    return BPObject::of(stats);
                },
                [set](FCStudyCard& card, BPValue&& v) {
                    auto o = std::get_if<BPObject>(&v);
                    auto stats = o ? o->exactly<FCStudyStats>() : nullptr;
                    if (!stats) return false;
                    (card.*set)(stats);
                    return true;
                });
        };
        statsProperty("studyStats", &FCStudyCard::studyStats, &FCStudyCard::setStudyStats);
        statsProperty("reverseStudyStats", &FCStudyCard::reverseStudyStats, &FCStudyCard::setReverseStudyStats);
        return c;
    }();
    return c;
}

const BPEntityClass& FCTopicCardEntityClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<FCTopicCard>("FCTopicCard");
        stringProperty<FCTopicCard>(c, "title", &FCTopicCard::title, &FCTopicCard::setTitle);
        c.property<FCTopicCard>(
            "cards", K::MutableArray,
            [](const FCTopicCard& topic) -> BPValue {
                std::vector<BPObject> objects;
                // Reserves for the exact child count, and each child is boxed with BPObject::of in
                // the topic's own order.
                objects.reserve(topic.cards()->size());
                for (const auto& card : *topic.cards()) objects.push_back(BPObject::of(card));
                return objects;
            },
            [](FCTopicCard& topic, BPValue&& v) {
                auto objects = std::get_if<std::vector<BPObject>>(&v);
                if (!objects) return false;
                // The new array is filled completely before setCards. For example, with three
                // objects where the second is not a card, the setter returns false at it and the
                // topic keeps its old children rather than a partial list.
                FCCardArray cards;
                cards.reserve(objects->size());
                for (const auto& o : *objects) {
                    auto card = FCCCardFromObject(o);
                    if (!card) return false;
                    cards.push_back(std::move(card));
                }
                topic.setCards(std::move(cards));
                return true;
            });
        return c;
    }();
    return c;
}

const BPEntityClass& FCStudyStatsEntityClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<FCStudyStats>("FCStudyStats");
        c.property<FCStudyStats>(
            "lastStudied", K::Date,
            [](const FCStudyStats& s) -> BPValue {
                // An unset date boxes to monostate, and the setter below accepts only a Date, so a
                // nil cannot clear it.
                if (!s.lastStudied()) return std::monostate{};
                return *s.lastStudied();
            },
            [](FCStudyStats& s, BPValue&& v) {
                auto d = std::get_if<Date>(&v);
                if (!d) return false;
                s.setLastStudied(*d);
                return true;
            });
        c.property<FCStudyStats>(
            "pastResultsBinaryData", K::Data,
            [](const FCStudyStats& s) -> BPValue { return s.pastResultsBinaryData(); },
            [](FCStudyStats& s, BPValue&& v) {
                // Only the Data alternative is accepted; any other value returns false and the
                // packed ratings stay as they were.
                auto d = std::get_if<Data>(&v);
                if (!d) return false;
                s.setPastResultsBinaryData(*d);
                return true;
            });
        return c;
    }();
    return c;
}
