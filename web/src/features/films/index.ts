// Films: the chapter film's settings (art style, fit mode, subtitles), covers,
// publish packs and film variants. Loading this area fills the storyboard
// views' film slots and the story bible's art-style picker while the films
// switch is on.
import { features } from '../../lib/features';
import { fillStoryBibleSlots } from '../../slots/storyBible';
import { fillStoryboardSlots } from '../../slots/storyboard';
import { CoverDialog } from './cover';
import { PublishPackDialog } from './publishPack';
import { ArtStylePicker, FitModeControl, SubtitleControl } from './settings';
import { VariantsDialog } from './variants/components/VariantsDialog';

if (features.films) {
  fillStoryboardSlots({ ArtStylePicker, FitModeControl, SubtitleControl, CoverDialog, PublishPackDialog, VariantsDialog });
  fillStoryBibleSlots({ ArtStylePicker });
}
