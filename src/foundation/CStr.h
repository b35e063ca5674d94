// CStr: the library's string of 8-bit text in the process's ANSI code page, kept in a movable
// memory block that it owns, locks for its whole life and grows and shrinks itself.
#pragma once

#include <cstdarg>

#include "platform/memory.h"
#include "platform/module.h"

// Status values of the string's operations that can fail. They share their values with the
// library's common status table.
constexpr int kStrOk = 0;
constexpr int kStrNoMemory = -501;    // a block could not be allocated or reallocated
constexpr int kStrLockFailed = -502;  // a new block could not be locked (it is freed again)

// Lengths, offsets and counts are in bytes unless an operation says characters. A character is
// one byte, or two when the first is a lead byte of the code page; searching, comparing, case
// and trimming step whole characters, so the trail byte of a double-byte character never counts
// as a character of its own. Single-byte characters from 0x80 to 0xFF (half-width katakana in
// code page 932) are found, trimmed and matched like any other single-byte character.
//
// The operations are virtual and declared in the order of the string's operation table; callers
// elsewhere rely on that order, so new virtual operations go at the end only.
class CStr {
 public:
  CStr();
  CStr(const char* text);  // NOLINT: converts implicitly, as texts are passed everywhere
  CStr(const CStr& other);
  explicit CStr(int bytes);

  // The text; never null.
  const char* Text() const { return text; }
  // Size of the owned block in bytes; 0 when the string owns none.
  int Capacity() const { return capacity; }

  // printf-style formatting into the string; see FormatArgs.
  int Format(const char* format, ...)
#if defined(__clang__)
      __attribute__((format(printf, 2, 3)))
#else
      __attribute__((format(gnu_printf, 2, 3)))
#endif
      ;

  virtual ~CStr();
  // Makes room for `bytes` bytes: nothing when the block is large enough, a fresh block when
  // there is none, else a reallocation to exactly bytes + 64 (added bytes zeroed).
  virtual int Reserve(int bytes);
  // A fresh zero-filled block of max(bytes, 256) bytes; does nothing when a block is owned.
  virtual int Allocate(int bytes);
  virtual int Assign(const char* text);
  virtual int Assign(const CStr& other);
  virtual int AssignCopy(const CStr& other);
  // true: frees the block and points at the shared empty text; false: zero-fills the block.
  virtual void Release(bool freeBlock);
  // Reallocates the block to exactly `bytes` bytes without zeroing; answers bytes or a status.
  // The last byte becomes a terminator, so a shrink below the text cuts it.
  virtual int Resize(int bytes);
  virtual int Append(const char* text);
  // The text becomes left followed by right (null counts as empty); two empty sides leave the
  // string as it was.
  virtual int Concat(const char* left, const char* right);
  // Formats into the string, growing it as far as the result needs; on failure the previous
  // text stays. A null format does nothing.
  virtual int FormatArgs(const char* format, va_list args);
  virtual int Length() const;
  virtual int GetLength() const;
  // The first byte of the character at character index `index`; 0 at or past the end.
  virtual char CharAt(int index) const;
  virtual char operator[](int index) const;
  // Overwrites the first byte of the character at character index `index`; an index at or past
  // the end does nothing. Answers 0.
  virtual int SetCharAt(int index, char ch);
  // count bytes from byte offset start (a negative count: to the end), leaving out a character
  // that the count would split.
  virtual CStr Mid(int start, int count) const;
  virtual plat::Module TextModule() const;
  virtual void SetTextModule(plat::Module module);
  virtual int ByteLength() const;
  // Reserves minBytes (when positive) and answers the text for the caller to write into. When
  // the reserve fails the block keeps its size, so a caller that must write minBytes checks
  // Capacity() first.
  virtual char* WritableBuffer(int minBytes);
  // Ends direct writing: the length is taken from the terminator, the block shrinks to length +
  // 64, and a newLength of 0 or more below the length cuts the text after newLength characters.
  virtual void CommitBuffer(int newLength);
  virtual char* SetLength(int length);
  virtual void DoNothing();
  virtual CStr Left(int count) const;
  // The last count bytes, a plain byte copy.
  virtual CStr Right(int count) const;
  virtual CStr& operator=(char ch);
  virtual CStr& operator=(const CStr& other);
  virtual CStr& operator=(const char* text);
  virtual CStr& operator+=(char ch);
  virtual CStr& operator+=(const char* text);
  virtual CStr& operator+=(const CStr& other);
  // Character by character: a double-byte character counts as lead * 256 + trail, so it orders
  // after every single-byte character.
  virtual int Compare(const CStr& other) const;
  virtual int Compare(const char* text) const;
  virtual int CompareNoCase(const char* text) const;
  virtual CStr SpanOf(const char* set) const;
  virtual CStr SpanNotOf(const char* set) const;
  virtual char* ToUpper();
  virtual char* ToLower();
  virtual char* Reverse();
  virtual void TrimRight();
  virtual void TrimRight(char ch);
  virtual void TrimRight(const char* set);
  virtual void TrimLeft(const char* set);
  virtual void TrimLeft(char ch);
  virtual void TrimLeft();
  // Cuts this string to its first word and answers the rest after the white space that follows
  // it; a text that begins with white space answers an empty string and stays as it is.
  virtual CStr SplitFirstWord();
  virtual int Find(const char* text) const;
  virtual int Find(char ch) const;
  virtual int Find(const CStr& text) const;
  virtual int FindChar(char ch) const;
  virtual int FindText(const CStr& text) const;
  virtual int FindLast(char ch) const;
  virtual int FindAny(const char* set) const;
  // Loads string resource `id` from the string's module (the process-wide resource module when
  // none was set). A missing resource or a failed allocation empties the string and answers
  // false; with no module at all the string stays as it is.
  virtual bool LoadResourceText(unsigned id);
  virtual bool IsEmpty() const;
  virtual void Clear();

 private:
  int Reallocate(int bytes, bool zeroFill);
  void Relock();
  void Forget();
  int AssignBytes(const char* bytes, int count);
  bool InBlock(const char* p) const;
  int FormatAliased(const char* format, va_list args, long long estimate);

  int capacity;
  char* text;
  plat::MemBlock block;
  plat::Module textModule;
};

CStr operator+(const CStr& left, const CStr& right);
CStr operator+(const CStr& left, const char* right);
CStr operator+(const char* left, const CStr& right);
CStr operator+(const CStr& left, char right);
