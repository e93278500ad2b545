#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct TMisleadingLink;

// Makes the HTML part of an article safe to place inside the program's own document.
//
// The markup is read with libxml2's HTML parser, which takes broken markup as a browser would
// (unclosed tags and comments, stray end tags, bad nesting), and written anew from a fixed list
// of elements and attributes, so that the result is balanced and means the same to any reader:
// - no script: script, style, head, frames, objects, embeds, forms' controls, svg and math go
//   with their content; event handler attributes, meta, base and link are dropped;
// - nothing from the network or the disk: images become their alternative text in brackets;
//   background images, style sheets and "url(...)" in styles are dropped;
// - links only for http, https, ftp, mailto, news and nntp (never "tarnel:", "javascript:" or
//   "data:"), and never nested;
// - class and id are dropped, inline styles keep only simple text and box properties, so the
//   article cannot restyle or cover the program's markup;
// - every element opened is closed inside the result; nesting is capped (64 levels), text is
//   escaped, comments are not kept;
// - a table a reader could not lay out quickly is written as blocks ("div"), its cells one under
//   the other: one nested in eight others, one past the 500th, and one whose text, doubled for
//   each level of tables it holds (itself included), passes 256 KiB.
// With makeLinks, web and e-mail addresses in text outside links become links as in plain text.
// A link whose text shows another address than the one it leads to (MisleadingAddress) is
// followed by a warning that names where it leads, and is added to misleading when given.
// Input need not be valid UTF-8 (bad bytes become U+FFFD); control characters are dropped.
std::string SanitiseHTML(std::string_view html, bool makeLinks,
                         std::vector<TMisleadingLink>* misleading = nullptr);

} // namespace tarnel
