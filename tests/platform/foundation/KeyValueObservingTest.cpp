/*
 * Tests a key-value observing base, KVOObservable, through two small models and a Recorder that
 * logs each notification as one text line. Models bracket each store with willChangeValueForKey
 * and didChangeValueForKey, report values through valueForKey, expose nested objects through
 * observableForKey and declare dependent keys through keyPathsForValuesAffectingValueForKey. The
 * tests cover option flags, registration contexts, dependent and nested key paths that follow a
 * replaced child, block observations ended by their token, copies, concurrent first registrations
 * and key-path splitting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/KeyValueObserving.h"

namespace {

// A small model: a parent with a replaceable child, and keys derived across it.
//   Leaf:   "value"; "doubled" depends on "value".
//   Parent: "child", "name"; "score" depends on "self.child.doubled";
//           "summary" depends on "score" and "name".
class Leaf : public KVOObservable {
public:
    explicit Leaf(int value = 0) : value_(value) {}
    int value() const { return value_; }
    // The store sits between the will and did calls, so the prior notification sees the old value
    // and the later one sees the new value.
    void setValue(int value) {
        willChangeValueForKey("value");
        value_ = value;
        didChangeValueForKey("value");
    }
    // Naming "value" for "doubled" makes a change to value also notify observers of doubled.
    std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string& key) const override {
        if (key == "doubled") return {"value"};
        return {};
    }
    // Unknown keys give nullopt; Leaf does not override observableForKey.
    std::optional<Value> valueForKey(const std::string& key) const override {
        if (key == "value") return Value(value_);
        if (key == "doubled") return Value(2 * value_);
        return std::nullopt;
    }

private:
    int value_;
};

class Parent : public KVOObservable {
public:
    std::shared_ptr<Leaf> child() const { return child_; }
    // Replacing the child notifies "child", and that is what moves paths such as child.value and
    // self.child.doubled from the old leaf to the new one.
    void setChild(std::shared_ptr<Leaf> child) {
        willChangeValueForKey("child");
        child_ = std::move(child);
        didChangeValueForKey("child");
    }
    void setName(std::string name) {
        willChangeValueForKey("name");
        name_ = std::move(name);
        didChangeValueForKey("name");
    }
    std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string& key) const override {
        // score depends on a path through the child with a leading self, which the path splitter
        // drops. summary depends on score, and through it on the child's value.
        if (key == "score") return {"self.child.doubled"};
        if (key == "summary") return {"score", "name"};
        return {};
    }
    // Only "child" leads to a nested observable, and it may be null.
    std::shared_ptr<KVOObservable> observableForKey(const std::string& key) const override {
        if (key == "child") return child_;
        return nullptr;
    }
    std::optional<Value> valueForKey(const std::string& key) const override {
        // score is computed as twice the child's value, which matches the child's doubled; with no
        // child it is a default Value.
        if (key == "score") return child_ ? Value(2 * child_->value()) : Value();
        if (key == "name") return Value(name_);
        return std::nullopt;
    }

private:
    std::shared_ptr<Leaf> child_;
    std::string name_;
};

// Writes "will" or "did", the key path, then any old value, new value and context; the tests
// always pass the context as a std::string pointer. An old or new value is left out when it was
// not asked for or is absent.
class Recorder : public KVOObserver {
public:
    void observeValueForKeyPath(const std::string& keyPath, KVOObservable&, const KVOChange& change,
                                void* context) override {
        std::string line = (change.isPrior ? "will " : "did ") + keyPath;
        if (change.oldValue) line += " old=" + change.oldValue->description();
        if (change.newValue) line += " new=" + change.newValue->description();
        if (context) line += " ctx=" + *static_cast<std::string*>(context);
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

// Each case changes the value from 1 to 2, removes the observer, then sets 3. The 3 never appears,
// which proves the removal. Prior adds a will line before the change, and Initial adds a did line
// with the value at registration.
TEST(KeyValueObserving, ObserversGetTheChangesTheyAskFor) {
    struct Case {
        unsigned options;
        std::vector<std::string> expected;
    } cases[] = {
        {KVOOptionNone, {"did value"}},
        {KVOOptionNew, {"did value new=2"}},
        {KVOOptionOld | KVOOptionNew, {"did value old=1 new=2"}},
        {KVOOptionPrior | KVOOptionOld, {"will value old=1", "did value old=1"}},
        {KVOOptionInitial | KVOOptionNew, {"did value new=1", "did value new=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Leaf leaf(1);
        Recorder recorder;
        leaf.addObserver(&recorder, "value", c.options);
        leaf.setValue(2);
        leaf.removeObserver(&recorder, "value");
        leaf.setValue(3);
        EXPECT_EQ(recorder.lines, c.expected);
    }
}

// The two registrations differ only in context. Removing with &first leaves the second, so the
// later change logs one line, ctx=second.
TEST(KeyValueObserving, ContextIsPassedAndSelectsTheRegistrationToRemove) {
    Leaf leaf;
    Recorder recorder;
    std::string first = "first", second = "second";
    leaf.addObserver(&recorder, "value", KVOOptionNone, &first);
    leaf.addObserver(&recorder, "value", KVOOptionNone, &second);
    leaf.setValue(1);
    leaf.removeObserver(&recorder, "value", &first);
    leaf.setValue(2);
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"did value ctx=first", "did value ctx=second", "did value ctx=second"}));
    leaf.removeObserver(&recorder, "value", &second);
}

// Each case uses a fresh parent with child value 1, observes one path with a counting block, does
// one action and counts calls.
TEST(KeyValueObserving, DependentKeysFireWhenWhatTheyDependOnChanges) {
    struct Case {
        const char* keyPath;
        const char* action;
        int expectedCalls;
    } cases[] = {
        {"doubled", "set value", 1},          {"score", "set value", 1},
        {"score", "replace child", 1},        {"score", "set name", 0},
        {"summary", "set value", 1},          {"summary", "set name", 1},
        {"summary", "replace child", 1},      {"child.value", "set value", 1},
        {"child.doubled", "set value", 1},    {"child.value", "replace child", 1},
        {"score", "change the old child", 0}, {"score", "change the new child", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyPath) + " / " + c.action);
        auto parent = std::make_shared<Parent>();
        auto oldChild = std::make_shared<Leaf>(1);
        auto newChild = std::make_shared<Leaf>(5);
        parent->setChild(oldChild);
        // Only doubled is a Leaf key, so it is observed on the old child; every other path is
        // observed on the parent.
        KVOObservable& observed = std::string(c.keyPath) == "doubled" ? static_cast<KVOObservable&>(*oldChild)
                                                                      : static_cast<KVOObservable&>(*parent);
        int calls = 0;
        auto token = observed.observe(c.keyPath, KVOOptionNone, [&](KVOObservable&, const KVOChange&) { ++calls; });
        std::string action = c.action;
        if (action == "set value") oldChild->setValue(2);
        if (action == "set name") parent->setName("deck");
        if (action == "replace child") parent->setChild(newChild);
        if (action == "change the old child" || action == "change the new child") {
            parent->setChild(newChild);
            // The swap itself is not counted; only the later change to one of the leaves is. The
            // old child must give 0 because observation has moved off it.
            calls = 0;
            (action == "change the old child" ? oldChild : newChild)->setValue(9);
        }
        EXPECT_EQ(calls, c.expectedCalls);
    }
}

// With a null child there is no value, so the last line has old=8 and no new value.
TEST(KeyValueObserving, KeyPathValuesFollowTheCurrentChild) {
    auto parent = std::make_shared<Parent>();
    parent->setChild(std::make_shared<Leaf>(1));
    Recorder recorder;
    parent->addObserver(&recorder, "child.value", KVOOptionOld | KVOOptionNew);
    parent->setChild(std::make_shared<Leaf>(7));  // the old child goes away here
    parent->child()->setValue(8);
    parent->setChild(nullptr);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"did child.value old=1 new=7", "did child.value old=7 new=8",
                                                        "did child.value old=8"}));
    parent->removeObserver(&recorder, "child.value");
}

// The parent dies while the token and the child live on, and later changes to the child must not
// reach the block.
TEST(KeyValueObserving, ABlockObservationEndsWithItsTokenAndMayOutliveTheObject) {
    auto child = std::make_shared<Leaf>(1);
    int calls = 0;
    std::unique_ptr<KVOObservation> token;
    {
        auto parent = std::make_shared<Parent>();
        parent->setChild(child);
        token = parent->observe("score", KVOOptionNone, [&](KVOObservable&, const KVOChange&) { ++calls; });
        child->setValue(2);
        EXPECT_EQ(calls, 1);
    }
    child->setValue(3);  // the parent is gone: nothing, and no crash
    EXPECT_EQ(calls, 1);
    token.reset();

    Leaf leaf;
    token = leaf.observe("value", KVOOptionNone, [&](KVOObservable&, const KVOChange&) { ++calls; });
    // invalidate ends a live observation before its token is destroyed.
    token->invalidate();
    leaf.setValue(4);
    EXPECT_EQ(calls, 1);
}

// The copy takes the value but not the registration: its change reaches nobody, while the original
// still notifies.
TEST(KeyValueObserving, CopiesStartWithoutObservers) {
    Leaf leaf;
    int calls = 0;
    auto token = leaf.observe("value", KVOOptionNone, [&](KVOObservable&, const KVOChange&) { ++calls; });
    Leaf copy = leaf;
    copy.setValue(5);
    EXPECT_EQ(calls, 0);
    leaf.setValue(5);
    EXPECT_EQ(calls, 1);
}

// The observer table is made by the first registration: observers that
// register at once from several threads on an object nobody observed all get
// it, and all hear the next change; after the last leaves, changes reach none.
TEST(KeyValueObserving, FirstRegistrationsFromSeveralThreadsShareOneTable) {
    // Twenty rounds give the four registering threads more chances to overlap.
    for (int round = 0; round < 20; ++round) {
        Leaf leaf;
        leaf.setValue(1);  // announced to nobody
        std::atomic<int> calls{0};
        std::vector<std::unique_ptr<KVOObservation>> tokens(4);
        std::vector<std::thread> threads;
        // Each thread assigns only its own element of tokens, so the threads share only the call
        // to observe.
        for (auto& token : tokens)
            threads.emplace_back([&] {
                token = leaf.observe("value", KVOOptionNone, [&](KVOObservable&, const KVOChange&) { ++calls; });
            });
        for (auto& thread : threads) thread.join();
        leaf.setValue(2);
        EXPECT_EQ(calls.load(), 4);
        // Destroying the four tokens ends every observation, so the next change adds no call.
        tokens.clear();
        leaf.setValue(3);
        EXPECT_EQ(calls.load(), 4);
    }
}

// A leading "self" segment is dropped and the rest split on dots; an empty path gives no segments.
TEST(KeyValueObserving, KeyPathsSplitAndDropALeadingSelf) {
    EXPECT_EQ(kvoSplitKeyPath("self.studyStats.combinedConfidenceAndDifficulty"),
              (std::vector<std::string>{"studyStats", "combinedConfidenceAndDifficulty"}));
    EXPECT_EQ(kvoSplitKeyPath("top"), std::vector<std::string>{"top"});
    EXPECT_TRUE(kvoSplitKeyPath("").empty());
}

}  // namespace
