/*
 * Copies a failure's fields into an Outcome value; a null file name becomes empty text, since
 * std::string cannot take null.
 */
#include "ravel_core.h"

namespace ravel {

Outcome Outcome::from(const Failure &failure) {
    Outcome outcome;
    outcome.ok = false;
    outcome.status = failure.status();
    outcome.line = failure.line();
    outcome.message = failure.message();
    outcome.stream = failure.stream();
    outcome.file = failure.file() != nullptr ? failure.file() : "";
    outcome.source_line = failure.source_line();
    return outcome;
}

}  // namespace ravel
