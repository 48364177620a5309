// The walk over the working template: text is copied, each "%%name%%" marker is replaced by its
// variable's text, and the bookmark commands drop the marker's line or cut the output back to a
// remembered position (a row, a column, a chapter). The template is read in blocks; markers and
// line feeds that lie across a block boundary are found like any other.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "qvwin/qvpath.h"
#include "report_labels.h"
#include "report_writer.h"

namespace hitcore {

namespace {

struct CommandWord {
  const char* text;
  int code;
};
constexpr CommandWord kCommands[] = {
    {"%%BookMark%%", kBookMark},           {"%%Remove%%", kRemove},
    {"%%BookMarkColumn%%", kBookMarkColumn}, {"%%RemoveColumn%%", kRemoveColumn},
    {"%%BookMarkChapter%%", kBookMarkChapter}, {"%%RemoveChapter%%", kRemoveChapter},
};

// The output side of the walk: the write position, the bytes written for the current template
// line, the bookmarks, and the skipping of a dropped line.
class WalkOutput {
 public:
  WalkOutput(ReportSink& sink, bool escapeHtml) : sink_(sink), escape_(escapeHtml) {}

  bool failed() const { return failed_; }
  bool skipping() const { return skip_; }

  // Text of the template; `lineBytes` of it belong to the current line.
  void WriteText(const char* data, size_t length, size_t lineBytes) {
    Put(data, length);
    lineCount_ += lineBytes;
  }
  void NewLine() { lineCount_ = 0; }
  void EndSkip() {
    skip_ = false;
    lineCount_ = 0;
  }

  void Marker(int code, const MarkerText& text) {
    if (code == kMarkerText) {
      if (text.markup || !escape_) {
        Put(text.text.data(), text.text.size());
        lineCount_ += text.text.size();
      } else {
        escaped_.clear();
        AppendHtmlEscaped(escaped_, text.text);
        Put(escaped_.data(), escaped_.size());
        lineCount_ += escaped_.size();
      }
      return;
    }
    switch (code) {
      case kBookMark:
        DropLine();
        row_ = position_;
        break;
      case kRemove:
        DropLine();
        CutTo(row_);
        break;
      case kBookMarkColumn:
        column_ = position_;
        break;
      case kRemoveColumn: {
        const uint64_t from = position_;
        CutTo(column_);
        const uint64_t removed = from - position_;
        lineCount_ = lineCount_ > removed ? lineCount_ - removed : 0;
        break;
      }
      case kBookMarkChapter:
        DropLine();
        chapter_ = position_;
        break;
      case kRemoveChapter:
        DropLine();
        CutTo(chapter_);
        break;
      default:
        DropLine();
    }
  }

  bool Finish() {
    if (!failed_ && !sink_.Finish()) failed_ = true;
    return !failed_;
  }

 private:
  void Put(const char* data, size_t length) {
    if (failed_ || length == 0) return;
    if (!sink_.Write(data, length)) {
      failed_ = true;
      return;
    }
    position_ += length;
  }
  void MoveTo(uint64_t position) {
    if (failed_) return;
    if (!sink_.MoveTo(position)) failed_ = true;
    position_ = position;
  }
  // The current line's output is taken back and the rest of its template line skipped.
  void DropLine() {
    MoveTo(position_ - std::min(lineCount_, position_));
    lineCount_ = 0;
    skip_ = true;
  }
  // A bookmark behind the write position (its text was taken back since) cuts nothing more.
  void CutTo(uint64_t bookmark) { MoveTo(std::min(bookmark, position_)); }

  ReportSink& sink_;
  bool escape_;
  bool failed_ = false;
  bool skip_ = false;
  uint64_t position_ = 0;
  uint64_t lineCount_ = 0;
  uint64_t row_ = 0;
  uint64_t column_ = 0;
  uint64_t chapter_ = 0;
  std::string escaped_;
};

// Where the closing "%%" of a marker opened at `open` lies: its offset; kDeferred when it may
// lie in the next block; kNotMarker when the "%%" is ordinary text (no closing within the
// longest name, or a line feed first).
constexpr size_t kDeferred = static_cast<size_t>(-1);
constexpr size_t kNotMarker = static_cast<size_t>(-2);
size_t FindMarkerEnd(const char* block, size_t length, size_t open, bool lastBlock) {
  const size_t nameStart = open + 2;
  const size_t limit = std::min(length, nameStart + kMaxMarkerName + 2);
  for (size_t j = nameStart; j < limit; ++j) {
    if (block[j] == '\n') return kNotMarker;
    if (block[j] == '%' && j + 1 < length && block[j + 1] == '%') return j <= nameStart + kMaxMarkerName ? j : kNotMarker;
  }
  return limit == length && !lastBlock ? kDeferred : kNotMarker;
}

}  // namespace

int BookmarkCodeOf(std::string_view text) {
  for (const CommandWord& c : kCommands) {
    if (qvp::EqualNoCase(text, c.text)) return c.code;
  }
  return kDropLine;
}

int MarkerTextCode(MarkerText& out) {
  if (out.bookmark) return BookmarkCodeOf(out.text);
  if (out.text.size() >= kVariableBufferSize && !out.markup) out.text.resize(kVariableBufferSize - 1);
  return kMarkerText;
}

constexpr unsigned kMarkersPerRepeatedProgress = 64;

bool WalkTemplate(TemplateSource& in, uint64_t size, ReportSink& sink, MarkerSource& markers, bool escapeHtml,
                  void (*progress)(int percent), WORD* failedText) {
  const auto fail = [&](WORD id) {
    if (failedText) *failedText = id;
    return false;
  };
  std::unique_ptr<char[]> block(new (std::nothrow) char[kTemplateBlockSize + 1]);
  if (!block) return fail(kTextOutOfMemory);
  WalkOutput out(sink, escapeHtml);
  MarkerText text;
  int reported = -1;       // the percentage last reported
  unsigned unreported = 0;  // markers since, at that percentage
  uint64_t position = 0;
  while (position < size) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kTemplateBlockSize, size - position));
    if (!in.Read(position, block.get(), length)) return fail(kTextFailedToRead);
    block[length] = '\0';
    const char* b = block.get();
    const bool lastBlock = position + length == size;
    size_t i = 0;
    size_t pending = 0;    // start of the text not written yet
    size_t lineStart = 0;  // start of the current line within the block
    size_t next = length;  // where the next block starts
    // Writes the pending text up to `end`; the part behind the last line feed belongs to the line.
    const auto flush = [&](size_t end) {
      if (end <= pending) return;
      const size_t lineFrom = std::max(pending, lineStart);
      out.WriteText(b + pending, end - pending, end > lineFrom ? end - lineFrom : 0);
    };
    while (i < length) {
      if (out.skipping()) {
        const void* lf = std::memchr(b + i, '\n', length - i);
        if (!lf) {
          i = pending = length;
          break;
        }
        i = pending = lineStart = static_cast<size_t>(static_cast<const char*>(lf) - b) + 1;
        out.EndSkip();
        continue;
      }
      const char c = b[i];
      if (c == '\n') {
        out.NewLine();
        lineStart = ++i;
        continue;
      }
      if (c != '%') {
        ++i;
        continue;
      }
      if (i + 1 == length) {
        // A '%' at the block's end may open a marker with the next block's first byte.
        if (!lastBlock) next = i;
        ++i;
        continue;
      }
      if (b[i + 1] != '%') {
        ++i;
        continue;
      }
      const size_t end = FindMarkerEnd(b, length, i, lastBlock);
      if (end == kDeferred) {
        next = i;
        break;
      }
      if (end == kNotMarker) {
        i += 2;
        continue;
      }
      if (progress) {
        // Each call pumps the caller's messages: a new percentage is reported at once, the
        // same one only every so many markers, to keep a window answering.
        const int percent = static_cast<int>((position + i) * 100 / size);
        if (percent != reported || ++unreported == kMarkersPerRepeatedProgress) {
          progress(percent);
          reported = percent;
          unreported = 0;
        }
      }
      flush(i);
      const int code = markers.Marker(std::string_view(b + i + 2, end - i - 2), text);
      out.Marker(code, text);
      i = pending = end + 2;
    }
    if (!out.skipping()) flush(next);
    if (out.failed()) return fail(kTextFailedToWrite);
    position += next;
  }
  if (!out.Finish()) return fail(kTextFailedToWrite);
  return true;
}

}  // namespace hitcore
