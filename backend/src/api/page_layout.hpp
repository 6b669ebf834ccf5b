// The one layout of the service's own browser pages: the dark frame, a heading and the line that
// says the page comes from the local service.
#pragma once

#include <string>

namespace qb::api {

/** A whole HTML document titled `title`; `body` is trusted markup, `title` is escaped. */
std::string local_page(const std::string& title, const std::string& body);

}  // namespace qb::api
