/*
 * Serves header lines from a stream in buffer-sized parts, or whole from text in memory; text_
 * being set selects the second way. whole_ carries the state between reads: it tells whether the
 * next part starts a new line, and so when line_ goes up.
 */
#include "header_lines.h"

#include <cstring>

namespace ravel {

HeaderLines::HeaderLines(FILE *fp, HeaderLineMode mode)
    : fp_(fp), mode_(mode), buffer_(static_cast<std::size_t>(mode.size > 1 ? mode.size : 2)) {
    mode_.size = static_cast<int>(buffer_.size());
}

HeaderLines::HeaderLines(const std::string &text) : text_(&text), buffer_(1, '\0') {}

bool HeaderLines::read_stream_part() {
    const bool starts_line = whole_;
    // At the end whole_ is set, so next_line does not go on looking for the rest of a line.
    if (std::fgets(buffer_.data(), mode_.size, fp_) == nullptr) {
        buffer_[0] = '\0';
        length_ = 0;
        whole_ = true;
        return false;
    }
    length_ = std::strlen(buffer_.data());
    const bool ends_in_line_end = length_ > 0 && buffer_[length_ - 1] == '\n';
    // fgets stops short of the buffer only at a line end or the end of the
    // file; a NUL byte in the line shortens the text, not the part.
    const bool short_text = length_ + 1 < static_cast<std::size_t>(mode_.size);
    // With a size of 4290, 4289 characters without a line end leave the line open, while 4288 end
    // it under kEndsWhenShort.
    whole_ = ends_in_line_end || std::feof(fp_) != 0 ||
             (mode_.cut == LineCut::kEndsWhenShort && short_text);
    if (starts_line) ++line_;
    return true;
}

bool HeaderLines::read_text_line() {
    if (text_start_ >= text_->size()) {
        buffer_.assign(1, '\0');
        length_ = 0;
        return false;
    }
    const std::size_t end = text_->find('\n', text_start_);
    const std::size_t stop = end == std::string::npos ? text_->size() : end;
    buffer_.assign(text_->begin() + static_cast<std::ptrdiff_t>(text_start_),
                   text_->begin() + static_cast<std::ptrdiff_t>(stop));
    buffer_.push_back('\0');
    length_ = stop - text_start_;
    // This may pass the text's end by one, hence the >= test above.
    text_start_ = stop + 1;
    whole_ = true;
    ++line_;
    return true;
}

bool HeaderLines::next_line() {
    if (text_ != nullptr) return read_text_line();
    while (!whole_) {
        if (!read_stream_part()) return false;
    }
    return read_stream_part();
}

bool HeaderLines::next_part() {
    if (text_ != nullptr) return read_text_line();
    return read_stream_part();
}

void HeaderLines::drop_rest() {
    if (text_ != nullptr || whole_) return;
    for (;;) {
        const int c = std::fgetc(fp_);
        if (c == EOF || c == '\n') break;
    }
    // Marks the line as ended, so the next part counts as a new line.
    whole_ = true;
}

}  // namespace ravel
