#include "nsExpatMarkupScanner.h"

#include <cstring>

void nsExpatMarkupScanner::SkipTo(int64_t aOffset) {
  if (aOffset <= mScannedTo) return;
  mScannedTo = aOffset;
  // A document type declaration is never left: Expat reports its start
  // only.
  if (mState != State::kDeclaration) mState = State::kText;
}

void nsExpatMarkupScanner::CloseWith(char aCloser, int aRun) {
  mCloser = aCloser;
  mCloserRun = aRun;
  mRun = 0;
  mState = State::kClosing;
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
          CloseWith('?', 1);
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
          CloseWith('-', 2);
        } else {
          mState = State::kDeclaration;
        }
        break;
      case State::kCDataOpen:
        p = static_cast<const char*>(std::memchr(p, '[', end - p));
        if (!p) return;
        ++p;
        CloseWith(']', 2);
        break;
      case State::kClosing:
        for (; p < end; ++p) {
          if (*p == mCloser) {
            ++mRun;
          } else if (*p == '>' && mRun >= mCloserRun) {
            ended(++p);
            mState = State::kText;
            break;
          } else {
            mRun = 0;
          }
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
