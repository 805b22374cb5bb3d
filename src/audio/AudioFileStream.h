#pragma once

// Reads an MP3 or WAV file block by block, so a long file is analysed in bounded memory.
