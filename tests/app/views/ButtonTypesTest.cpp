/*
 * Table-driven test of editCardButtonTypes, which chooses the edit-card toolbar buttons from the
 * width size class, the edit rights, whether the deck is in the current format, the presentation
 * mode, a suppressed flag and a cleared flag. Each case's label is streamed with its failure so
 * the failing row is named.
 */
#include <gtest/gtest.h>

#include "app/views/ButtonTypes.h"

TEST(EditCardButtonTypes, ChosenByModeWidthAndRights) {
    using enum EditCardButtonType;
    using Mode = EditCardPresentationMode;
    const auto compact = UserInterfaceSizeClass::Compact, regular = UserInterfaceSizeClass::Regular;
    // Fields follow the argument order of the call below, so a row reads like the call.
    struct Case {
        const char* what;
        UserInterfaceSizeClass width;
        bool canEdit, currentFormat;
        Mode mode;
        // Setting the suppressed flag in the editor, or the cleared flag in the modal editor,
        // gives no buttons.
        bool suppressed, cleared;
        std::vector<EditCardButtonType> expected;
    } cases[] = {
        {"editor, regular", regular, true, true, Mode::cardEditor, false, false, {addStudyCard, addTopicCard, share}},
        {"editor, compact", compact, true, true, Mode::cardEditor, false, false, {previous, next, add}},
        {"editor, suppressed", regular, true, true, Mode::cardEditor, true, false, {}},
        {"editor, read-only", regular, false, true, Mode::cardEditor, false, false, {share}},
        {"editor, legacy", compact, true, false, Mode::cardEditor, false, false, {previous, next, add}},
        {"cover, compact", compact, true, true, Mode::coverCard, false, false, {add}},
        {"cover, regular", regular, true, true, Mode::coverCard, false, false, {addStudyCard, addTopicCard, share}},
        {"cover, regular, read-only", regular, false, true, Mode::coverCard, false, false, {share}},
        // An empty topic's detail: its first card can be added from there.
        {"blank, regular", regular, true, true, Mode::blank, false, false, {addStudyCard, addTopicCard, share}},
        {"cover, read-only", compact, false, true, Mode::coverCard, false, false, {}},
        {"modal, compact", compact, false, false, Mode::singleCardModalEditor, false, false, {doneEditingModally}},
        {"modal, regular", regular, true, true, Mode::singleCardModalEditor, false, false, {doneEditingModally}},
        {"modal, cleared", regular, true, true, Mode::singleCardModalEditor, false, true, {}},
        {"blank legacy, compact", compact, true, false, Mode::blank, false, false, {add}},
        {"blank legacy, regular", regular, true, false, Mode::blank, false, false, {addStudyCard, addTopicCard}},
        {"blank legacy, regular, read-only", regular, false, false, Mode::blank, false, false, {}},
        {"unspecified width counts as wide",
         UserInterfaceSizeClass::Unspecified,
         true,
         true,
         Mode::blank,
         false,
         false,
         {addStudyCard, addTopicCard, share}},
    };
    // In these cases a compact editor gets previous, next and add in both formats, a read-only
    // regular width keeps only share, and the modal editor gets its done button even when
    // read-only and compact.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, editCardButtonTypes(c.width, c.canEdit, c.currentFormat, c.mode, c.suppressed, c.cleared))
            << c.what;
}
