// Whether one of the game's sound files was cut short. The engine plays what there is of a
// WAV file whose data ends early, and of an Ogg stream that stops between pages, as a
// player's damaged copy can be: the game asks for its files whole.
#pragma once

// True when the file opens and is a RIFF WAVE file whose chunks, or an Ogg file whose
// pages, run past the end of the file, or an Ogg file that ends without closing its
// stream. False for any other file, and for one that does not open: whether that loads is
// the engine's to say.
bool SoundFileCutShort(const char* file);
