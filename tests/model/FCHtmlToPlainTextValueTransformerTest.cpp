/*
 * Tests the conversion of HTML fragments to plain text for display and for indexing. Fixed cases
 * pin the default output, the line-break and pretty-list options, inputs that are not strings and
 * the indexing form. A fuzz test strings together random pieces of markup, blanks, references and
 * ill-formed bytes and requires the transformer to give exactly the result of a chain of
 * case-insensitive regular expressions, which serves as the reference for the default and optional
 * rules. A last test checks that each thread gets its own instance.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "model/FCHtmlToPlainTextValueTransformer.h"
#include "model/TWStringAdditions.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/StringUtils.h"

namespace {

using S = std::optional<std::string>;

TEST(FCHtmlToPlainTextValueTransformer, PlainTextWithDefaultOptions) {
    // Both options are off here: closing tags and list items become blanks like any other tag.
    const FCHtmlToPlainTextValueTransformer transformer;
    struct Case {
        std::string html;
        S text;
    } cases[] = {
        {"<b>Hello</b><br><span style=\"color:red\">world</span>", "Hello world"},
        {"fish &amp; chips", "fish & chips"},
        {"<p></p>", std::nullopt},
        {" <p> &nbsp; </p>\n", std::nullopt},
        {" \n\t", std::nullopt},
        {"", std::nullopt},
        {"Wa<span class=\"x\">ter</span>melon", "Watermelon"},
        {"Wa<FONT color=red>ter</FONT>melon", "Watermelon"},
        // Inline elements join the text around them; blocks and breaks part words.
        {"tap <b>easy</b>, <i>unsure</i> or <STRONG class=x>hard</STRONG>.", "tap easy, unsure or hard."},
        {"<a href=\"x\">link</a>s and H<sub>2</sub>O", "links and H2O"},
        {"one<br>two<br/>three<p>four</p><blockquote>five</blockquote>", "one two three four five"},
        {"<bdo>x</bdo>y<img src=a.png>z", "x y z"},
        {"<DIV>one</DIV><P>two</P>", "one two"},
        {"<ul><li>a</li><li>b</li></ul>", "a b"},
        {"x<b\nclass=\"y\">z", "x<b\nclass=\"y\">z"},  // a tag across lines stays
        {"letter &#x41;!", "letter A!"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},  // an encoded tag stays visible
        {"a    b", "a b"},
        {"  padded  ", "padded"},
        {"&#xD800;", "&#xD800;"},
    };
    // An input that is empty or only tags and blanks gives nullopt, not an empty string.
    for (const auto& c : cases) EXPECT_EQ(c.text, transformer.transformedValue(c.html)) << c.html;
}

// The options are plain setters on one instance, so each result below depends on the settings at
// that call.
TEST(FCHtmlToPlainTextValueTransformer, Options) {
    FCHtmlToPlainTextValueTransformer transformer;
    EXPECT_FALSE(transformer.preserveLineBreaks());
    EXPECT_FALSE(transformer.usePrettyLists());
    const std::string list = "<UL><LI class=\"i\">one</LI><li>two</li></ul>";
    transformer.setUsePrettyLists(true);
    transformer.setPreserveLineBreaks(true);
    // Each closing </li> becomes a line break and each opening <li> a "- " prefix; the trailing
    // break is trimmed.
    EXPECT_EQ(S("- one\n- two"), transformer.transformedValue(list));
    // Opening tags still become blanks.
    EXPECT_EQ(S("first\n second"), transformer.transformedValue("<p>first</p><div>second</div>"));
    transformer.setPreserveLineBreaks(false);
    // Without line breaks, </li> falls to the generic rule and becomes a blank between the items.
    EXPECT_EQ(S("- one - two"), transformer.transformedValue(list));
}

// The conversion as a chain of case-insensitive regular expressions states it.
S plainTextByExpressions(const std::string& html, bool lineBreaks, bool prettyLists) {
    // A blank-only input returns nullopt before any replacement, matching the transformer for
    // inputs like " \n\t".
    if (stringByTrimmingWhitespaceAndNewlines(html).empty()) return std::nullopt;
    auto replace = [](const std::string& text, const char* pattern, const char* with) {
        return RegularExpression::make(pattern, RegularExpression::CaseInsensitive)
            ->stringByReplacingMatches(text, with);
    };
    std::string text = html;
    // Runs before the generic tag rule, which would otherwise turn these closing tags into blanks.
    if (lineBreaks) text = replace(text, "</li>|</p>|</div>", "\n");
    // Also before the generic rule; the lazy ".*?" stops at the first ">", so attributes on the
    // item are dropped.
    if (prettyLists) text = replace(text, "<li.*?>", "- ");
    // Span and font tags are removed outright, so "Wa<span>ter</span>melon" joins into one word.
    text = replace(text, "<(span|font).*?>", "");
    text = replace(text, "</(span|font)>", "");
    // An inline tag is removed only when its name is followed by a blank, tab, slash or ">", so
    // "<br/>" and "<bdo>" are not taken as "<b>".
    text = replace(text,
                   "</?(a|abbr|b|big|cite|code|del|dfn|em|i|ins|kbd|mark|q|s|samp|small|strike|strong|sub|sup|tt|u|var)"
                   "([ \\t/].*?)?>",
                   "");
    // Any tag left, whether block, break, image or unknown, becomes a blank; "." does not match a
    // line end, so a tag spanning lines stays as text.
    text = replace(text, "<.*?>", " ");
    // Only runs of two or more spaces collapse; tabs and line breaks are kept.
    text = replace(text, "  +", " ");
    // Unescaping comes after all tag rules, so "&lt;b&gt;" turns into visible "<b>" rather than
    // being stripped.
    text = stringByTrimmingWhitespaceAndNewlines(twStringByUnescapingHTML(text));
    if (text.empty()) return std::nullopt;
    return text;
}

TEST(FCHtmlToPlainTextValueTransformer, SameTextAsTheExpressionsForMixedMarkup) {
    // Pieces that make tags, near-tags, line ends inside tags, references,
    // blanks, other scripts and ill-formed bytes when strung together.
    const std::vector<std::string> pieces = {"<",
                                             ">",
                                             "</",
                                             "<b>",
                                             "</B>",
                                             "<em class=x>",
                                             "<a/>",
                                             "<abbr>",
                                             "<\xE2\x84\xAA"
                                             "bd>",
                                             "<br/>",
                                             "<s\t",
                                             "<sup",
                                             "<span style=\"a\">",
                                             "</span>",
                                             "<FONT>",
                                             "</Font>",
                                             "<spanner>",
                                             "<\xC5\xBFpan>",
                                             "</p>",
                                             "</P>",
                                             "</div>",
                                             "</DIV >",
                                             "<li>",
                                             "<LI class=x>",
                                             "</li>",
                                             "<link>",
                                             "<p>",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\n",
                                             "\r\n",
                                             "\v",
                                             "\f",
                                             "\xC2\x85",
                                             "\xE2\x80\xA8",
                                             "\xE2\x80\xA9",
                                             "&amp;",
                                             "&lt;b&gt;",
                                             "&#x41;",
                                             "&nbsp;",
                                             "&",
                                             ";",
                                             "a",
                                             "Wort",
                                             "\xC3\x9C",
                                             "\xCF\x83",
                                             "\xE6\x97\xA5",
                                             "\xF0\x9F\x98\x80",
                                             "\xFF",
                                             "\xE2\x80",
                                             "\xC3",
                                             "<<",
                                             ">>",
                                             "<>",
                                             "x=\"<\"",
                                             std::string(1, '\0')};
    // A fixed seed makes the 4000 generated inputs the same on every run.
    std::mt19937 random(47);
    for (int round = 0; round < 4000; ++round) {
        std::string html;
        // Between 1 and 12 pieces per input.
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) html += pieces[random() % pieces.size()];
        // Bit 0 of options turns on line breaks and bit 1 pretty lists, so all four combinations
        // are checked for each input.
        for (int options = 0; options < 4; ++options) {
            FCHtmlToPlainTextValueTransformer transformer;
            transformer.setPreserveLineBreaks(options & 1);
            transformer.setUsePrettyLists(options & 2);
            // ASSERT stops at the first mismatch, so only one failing input is reported.
            ASSERT_EQ(plainTextByExpressions(html, options & 1, options & 2), transformer.transformedValue(html))
                << escapedExcerpt(html) << " options " << options;
        }
    }
}

TEST(FCHtmlToPlainTextValueTransformer, ValuesOtherThanStrings) {
    // For arrays, elements are tried in order and the first that yields text wins; elements that
    // are not strings or give nullopt are skipped.
    const FCHtmlToPlainTextValueTransformer transformer;
    struct Case {
        const char* name;
        Value value;
        S text;
    } cases[] = {
        {"string", Value("<i>x</i>"), "x"},
        {"first non-empty element", Value::array({"<p> </p>", 5, "<b>second</b>", "third"}), "second"},
        {"no usable element", Value::array({"<br>", Value()}), std::nullopt},
        {"empty array", Value::array(), std::nullopt},
        {"number", Value(5), std::nullopt},
        {"null", Value(), std::nullopt},
        {"dictionary", Value::dictionary({{"a", "b"}}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, transformer.transformedValue(c.value)) << c.name;
}

TEST(FCHtmlToPlainTextValueTransformer, TextForIndexing) {
    const FCHtmlToPlainTextValueTransformer transformer;
    // Unlike the shown form, every tag becomes a blank, runs of blanks still collapse, and the
    // ends are not trimmed.
    EXPECT_EQ(" a b & ", transformer.htmlToPlainTextForIndexing("<p>a</p><span>b</span> &amp; <br>"));
    // Inline tags are blanks here too; only the shown plain text joins words around them.
    EXPECT_EQ(" a b ", transformer.htmlToPlainTextForIndexing("<b>a</b>  <i>b</i>"));
    // With inline tags as blanks, "</b>," leaves "easy ," where the shown form gives "easy,".
    EXPECT_EQ("tap easy , unsure ", transformer.htmlToPlainTextForIndexing("tap <b>easy</b>, <u>unsure</u>"));
    // Empty input gives an empty string here, where transformedValue would give nullopt.
    EXPECT_EQ("", transformer.htmlToPlainTextForIndexing(""));
}

TEST(FCHtmlToPlainTextValueTransformer, OneInstancePerThread) {
    // Two calls on one thread must return the same instance.
    auto* mine = &FCHtmlToPlainTextValueTransformer::valueTransformerForCurrentThread();
    EXPECT_EQ(mine, &FCHtmlToPlainTextValueTransformer::valueTransformerForCurrentThread());
    const FCHtmlToPlainTextValueTransformer* theirs = nullptr;
    S theirText;
    std::thread([&] {
        auto& t = FCHtmlToPlainTextValueTransformer::valueTransformerForCurrentThread();
        theirs = &t;
        // Used on its own thread to show the other thread's instance works apart from this one.
        theirText = t.transformedValue("<b>x</b>");
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(S("x"), theirText);
    // The main thread's instance still works after the other thread has finished.
    EXPECT_EQ(S("y"), mine->transformedValue("<b>y</b>"));
}

}  // namespace
