#pragma once

// The tunables of the precise detector, each with the value it was tuned to over synthetic
// tones and rendered instrument notes. Levels are in dB, ratios are shares of the explained
// peak energy (0..1), times in seconds so that they keep their meaning whatever the hop.
struct PreciseDetectorParams {
    // A block quieter than this (dBFS RMS) is no note: a quiet room, dither, faint mains hum.
    // A quiet played note (-48 dBFS RMS) still passes with room to spare.
    double gateDb = -60.0;

    // A spectral peak counts when it stands this far above the local floor (the
    // floorQuantile of its band). Noise periodogram maxima reach about 17 dB above that
    // floor, so a partial needs more.
    double peakDb = 21.0;
    // A note needs one partial this far above the floor: clearly above anything noise makes,
    // but no more, as a plucked note fading in a reverberant room keeps its partials only
    // some 25 dB up.
    double noteDb = 25.0;
    double floorQuantile = 0.25;
    // Peaks this far below the strongest are left out: in clean signals the floor is the
    // 16-bit rounding, whose error repeats with the tone and so makes lines of its own.
    double rangeDb = 80.0;

    // Fundamentals are searched beyond the notes named, so that a tone outside is found there
    // and refused rather than named by a partial's subharmonic inside: this many cents below
    // the lowest note, and this many times above the highest (a tone higher still has its
    // octave below outside the range too).
    double searchBelowCents = 300.0;
    double searchAbove = 2.0;
    // Partials above this (Hz) are left out: lossy files cut there.
    double topHz = 16000.0;
    // However low a source rate the detector is told, it still looks this high (Hz): files
    // start at 1000 Hz.
    double minTopHz = 100.0;

    // The strongest peaks, this many, propose fundamentals, each taken as harmonic
    // 1..maxDivisor.
    int sourcePeaks = 10;
    int maxDivisor = 12;
    // Of the candidates that explain about as much of the peak energy as the best one, the
    // highest frequency wins: a subharmonic explains every partial too, so it must not win
    // on a few stray peaks; the true fundamental loses only the share of its odd partials.
    double explainSlack = 0.035;
    // Only peaks within this range (dB) of the strongest count towards the explained share:
    // the many weak peaks of noise, reverberation and bow or hammer sounds would otherwise
    // tip the choice towards low subharmonics, whose dense harmonic windows catch them.
    double explainRangeDb = 30.0;
    // A block whose best candidate explains less than this share holds no one tone.
    double minExplained = 0.5;
    // How much of the share a comb explains is discounted by the share of the spectrum it
    // covers.
    double chanceWeight = 0.25;

    // A subharmonic must show a partial among its first this many harmonics that its octave
    // (or twelfth) above lacks.
    int ownHarmonics = 8;
    // A very high note has only a few partials below the top of the band (its octave above
    // fewer than sparseHarmonics), so while it dies away fast (sparseFadeDbPerSecond or
    // faster from one result to the next: a piano's or harp's top notes), stray lines beside
    // it (other strings, a damper, the room) easily fill a subharmonic's comb. There the
    // subharmonic's own partial must also be no more than sparseOwnDb under its strongest
    // partial. A steady tone's weak fundamental stays its fundamental.
    int sparseHarmonics = 8;
    double sparseOwnDb = 12.0;
    double sparseFadeDbPerSecond = 20.0;
    // A fundamental up to lowOctaveHz (C#2 and below) whose odd partials 1, 3 and 5 carry
    // subOwnShare of the explained energy, and whose comb explains subExplained of it, is the
    // note, though its octave above explains nearly as much: low pipes and reeds radiate
    // their fundamental weakly.
    double lowOctaveHz = 72.0;
    double subOwnShare = 0.02;
    double subExplained = 0.9;
    // Two notes a fifth, fourth or sixth apart make one comb at their common subharmonic.
    // When all but chordRest of that comb's energy lies on the two notes' own series, and
    // each series has at least chordOwn of it to itself (an organ's fifth rank may add a
    // single weak partial), the block holds the two notes and names the stronger.
    double chordRest = 0.02;
    double chordOwn = 0.05;

    // A held note stays while it explains nearly as much as the best candidate (holdSlack
    // less at most) and, upwards, while its own partials keep holdOddShare of the energy.
    double holdSlack = 0.12;
    double holdOddShare = 0.01;
    // A held note may be followed up to this harmonic: a fading pluck can leave its 3rd or
    // 4th partial as the loudest line while the fundamental dies away.
    int holdHarmonics = 6;
    // A block at least this much quieter than the last one is the same note fading, not a
    // new note (a note that starts or is played on makes the level rise or stay).
    double fadeDb = 3.0;
    // While a named note dies away (the block fadeDb or more under the loudest of its run,
    // no block risen since, and for up to fadeGuardSeconds without a note), no other note is
    // named: the note stays while the block's strongest line is one of its first
    // holdHarmonics partials, and the block is no note while the choice is one of those
    // partials or subharmonics or (steepFadeDb down) the note still holds fadeShare of the
    // explained energy. A
    // wrong note is worse than none, and what outlasts a high note (other strings ringing,
    // the room) is not a new note; a softer note played on leaves the old one little. A rise
    // of more than riseDb over the block before is a new note.
    double fadeGuardSeconds = 0.75;
    double riseDb = 1.0;
    double fadeShare = 0.15;
    // A note named for less than holdProvenSeconds is guarded only once the level has fallen
    // this far: a high string's decay, not a voice or a bow settling after its attack. A
    // shallower dip that names an unrelated note is a new note, or a misread attack.
    double steepFadeDb = 10.0;
    // A note holds only once it has been named this long (two whole blocks): a note's first
    // block, with its attack, proves nothing yet.
    double holdProvenSeconds = 2.0 * 8192.0 / 44100.0;
    // A gap without a note no longer than this (one block: a pluck's block that its attack
    // spoils) still leaves the note's run unbroken.
    double runGapSeconds = 8192.0 / 44100.0;
    // With results more often than once a block, away from onsets, a reading also goes on
    // the run when it lies within the swing the readings of the last runSwingSeconds have
    // shown (swingSlackCents beyond its ends at most), a swing narrower than a semitone.
    // Overlapping blocks read a vibrato's smeared partial at one end of its swing for a few
    // results and then at the other, further apart than a quarter tone: one note all the
    // same. Long enough for a swing of a 4 Hz vibrato; a jump beyond what the note has shown
    // is still a new note.
    double runSwingSeconds = 0.3;
    double swingSlackCents = 10.0;
    // With results four times a swing window or more often, a note held away from onsets
    // whose readings of the last runSwingSeconds swing by swingWindowCents or more is also
    // read in the newest swingWindowSeconds (PreciseResult::swingFrequency). A window longer
    // than half a vibrato's cycle sees each partial smeared over the swing and reads it near
    // one end or the other, so its readings jump between the ends and their middle misses the
    // note's centre by cents; the shorter window follows the swing. The result stays the
    // whole block's, which reads a steady tone more finely. It goes on while the readings
    // swing by swingLeaveCents or more, for notes it shows swingWindowPeriods periods of.
    double swingWindowSeconds = 4096.0 / 44100.0;
    double swingWindowCents = 3.0;
    double swingLeaveCents = 1.5;
    double swingWindowPeriods = 4.0;
    // A new note is named only once it has been found this long in a row: just after an
    // onset the window holds a few ms of the note, whose upper partials or attack noise can
    // stand out before its fundamental does, and no note is better than a wrong one. Shorter
    // than half a block, so that blocks one after another name a note at once.
    double newNoteSeconds = 0.05;

    // Results more often than once a block look for the block's latest onset and, while it
    // lies within the block, analyse only the samples since it: the rest is the note before
    // or silence. An onset is a frame this much louder (dB) than each frame in the context
    // before it, and no quieter than the gate.
    double onsetFrameSeconds = 256.0 / 44100.0;
    double onsetContextSeconds = 4.0 * 256.0 / 44100.0;
    double onsetRiseDb = 9.0;
    // Fewer samples since the onset than this are no note yet.
    double onsetShortestSeconds = 0.01;
    // A window since an onset proposes only fundamentals it shows onsetPeriods periods of. It
    // names a note only once it can tell it from its octaves: the note's own partials (those
    // its octave above lacks) carry onsetOwnShare of the energy, and the window shows
    // onsetOctavePeriods periods of the octave below, whose own partials carry no more than
    // onsetOctaveShare (a low string's weak fundamental, a flute's breathy attack or a bow
    // starting on a partial name an octave for some passes otherwise).
    double onsetPeriods = 2.0;
    double onsetOctavePeriods = 2.0;
    double onsetOwnShare = 0.25;
    double onsetOctaveShare = 0.04;
    // A note found in a window since an onset is named once this many passes in a row have
    // found it and the last two read it within onsetAgreeCents times the short window's bin
    // width in whole-block bins (a short window reads less finely): its structure holds as
    // the window grows. So too in the whole blocks of the first block after the onset.
    int onsetAgreement = 2;
    double onsetAgreeCents = 1.0;
    // A window since an onset names a clear note at once, on the first pass that finds it
    // (and that tells it from its octaves): its fundamental sounds, it explains
    // onsetClearExplained of the energy with at least onsetClearPartials partials, and the
    // strongest stands onsetClearDb above the floor. What sounds before a fundamental does (a
    // hammer's noise, a string's upper partials) is a line or two, weak, or leaves much of
    // the energy unexplained; a bow's or a breath's start a semitone off is quiet.
    double onsetClearDb = 35.0;
    double onsetClearExplained = 0.9;
    int onsetClearPartials = 3;

    // The fine frequency is the power-weighted mean of f_h / h over the first this many
    // harmonics.
    int refineHarmonics = 6;
    // A note's partial stands out on both sides too: beside it, past its main lobe
    // (sideGapBins), the spectrum on each side lies sideDb under it. Noise cut off sharply (a
    // brick-wall band) leaves a floor that falls away at the edge, where the maxima of the
    // noise stand high above it; on the band's side they stand no higher than noise does.
    // Each side reaches sideShare of the frequency or sideBins, so that a partial smeared by
    // vibrato (whose top lies at one end of the smear) has more floor than smear on each side.
    double sideDb = 21.0;
    int sideGapBins = 3;
    int sideBins = 16;
    double sideShare = 0.125;

    // Locked analysis reads the partial within this many cents of the reference.
    double lockCents = 49.0;
};
