// Status values of the pointer arrays, the string arrays and the archive.
#pragma once

// CPtrArray: negative, so that a caller tells them from an index by sign.
constexpr int kArrayNoMemory = -101;
constexpr int kArrayBadIndex = -102;
constexpr int kArrayNullElement = -103;

// CStrArray, the list Serialize operations and CObjArchive.
constexpr int kArchiveBufferTooSmall = 4353;  // 0x1101: the needed size is handed back
constexpr int kArchiveNoMemory = 4354;        // 0x1102
constexpr int kArchiveNullPointer = 4355;     // 0x1103
// 0x1104: a transfer of a byte, word or dword moved nothing at all (end of the data, or a write
// the system refused). Positive, so that a class tag read at the end of the data still counts as
// a reference.
constexpr int kArchiveNoTransfer = 4356;
constexpr int kStrArrayBadIndex = 4357;  // 0x1105
constexpr int kArchiveNoFile = 4379;     // 0x111B
