#pragma once

// Lets screen readers read the custom widgets as what they look like: the bars as progress bars
// with their values, the tiles as page tabs that can be pressed, the labels with their whole
// text. Those widgets call it when they are made; only the first call does anything.
void installWidgetAccessibility();
