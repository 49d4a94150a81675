// Telling the pieces of a set the splitter wrote from files of their own.
// Such a piece holds a part of the split file and, after it, a checksum: a
// later piece may start with any bytes, an archive's signature among them,
// and piece 1 holds the joining program followed by the file's first bytes.
// None of them is an archive to read on its own.
#pragma once

#include <QString>

// Piece is a piece of a finished set the splitter wrote: Base.exe, a
// joining program followed by a header that counts two or more pieces of
// the size Base.exe has; or Base.NNN (named as SplitPieceName names piece
// NNN, NNN from 2 up to the count) beside such a Base.exe, no larger than
// the pieces of that set.
bool IsPieceOfASplitSet(const QString& Piece);
