#include "nsExpatMarkupScanner.h"

#include <cstring>

void nsExpatMarkupScanner::SkipTo(int64_t aOffset) {
  if (aOffset <= mScannedTo) return;
  mScannedTo = aOffset;
  // A document type declaration is never left: Expat reports its start
  // only.
  if (mState != State::kDeclaration) mState = State::kText;
}

void nsExpatMarkupScanner::Scan(const char* aBytes, int64_t aEnd) {
  const int64_t offset = mScannedTo;
  const char* p = aBytes;
  const char* const end = aBytes + (aEnd - offset);
  mScannedTo = aEnd;
  auto ended = [&](const char* aAfter) { mLastEnd = offset + (aAfter - aBytes); };
  while (p < end) {
    switch (mState) {
      case State::kText:
        p = static_cast<const char*>(std::memchr(p, '<', end - p));
        if (!p) return;
        ++p;
        mState = State::kOpen;
        break;
      case State::kOpen:
        if (*p == '!') {
          ++p;
          mState = State::kBang;
        } else if (*p == '?') {
          ++p;
          mRun = 0;
          mState = State::kInstruction;
        } else {
          mState = State::kTag;
        }
        break;
      case State::kBang:
        if (*p == '-') {
          ++p;
          mState = State::kBangDash;
        } else if (*p == '[') {
          ++p;
          mState = State::kCDataOpen;
        } else {
          mState = State::kDeclaration;
        }
        break;
      case State::kBangDash:
        if (*p == '-') {
          ++p;
          mRun = 0;
          mState = State::kComment;
        } else {
          mState = State::kDeclaration;
        }
        break;
      case State::kComment:
        for (; p < end; ++p) {
          if (*p == '-') {
            ++mRun;
          } else if (*p == '>' && mRun >= 2) {
            ended(++p);
            mState = State::kText;
            break;
          } else {
            mRun = 0;
          }
        }
        break;
      case State::kCDataOpen:
        p = static_cast<const char*>(std::memchr(p, '[', end - p));
        if (!p) return;
        ++p;
        mRun = 0;
        mState = State::kCData;
        break;
      case State::kCData:
        for (; p < end; ++p) {
          if (*p == ']') {
            ++mRun;
          } else if (*p == '>' && mRun >= 2) {
            ended(++p);
            mState = State::kText;
            break;
          } else {
            mRun = 0;
          }
        }
        break;
      case State::kInstruction:
        for (; p < end; ++p) {
          if (*p == '>' && mRun) {
            ended(++p);
            mState = State::kText;
            break;
          }
          mRun = *p == '?';
        }
        break;
      case State::kTag:
        for (; p < end; ++p) {
          const char c = *p;
          if (c == '>') {
            ended(++p);
            mState = State::kText;
            break;
          }
          if (c == '\'' || c == '"') {
            mQuote = c;
            ++p;
            mState = State::kQuoted;
            break;
          }
          // Never part of a tag: Expat must see it to report the error.
          if (c == '<') ended(p + 1);
        }
        break;
      case State::kQuoted:
        for (; p < end; ++p) {
          const char c = *p;
          if (c == mQuote) {
            ++p;
            mState = State::kTag;
            break;
          }
          if (c == '<') ended(p + 1);
        }
        break;
      case State::kDeclaration:
        ended(end);
        return;
    }
  }
}
