// Design documents for the end-to-end tests, built through the plugin API the
// fake offers (as a designer's edits would make them), so they do not depend
// on the fake's inner classes.
import { createFakeFigma, type FakeFigma } from '../../fake/figma';

export interface SmallDocument {
  fake: FakeFigma;
  /** Node IDs by name. */
  ids: {
    screensPage: string;
    componentsPage: string;
    checkout: string;
    card: string;
    title: string;
    total: string;
    avatar: string;
    receipt: string;
    buttons: string;
  };
}

function hex(c: string): RGB {
  const n = parseInt(c.slice(1), 16);
  return { r: ((n >> 16) & 255) / 255, g: ((n >> 8) & 255) / 255, b: (n & 255) / 255 };
}

function fill(node: GeometryMixin, color: string): void {
  node.fills = [{ type: 'SOLID', color: hex(color) }];
}

async function text(figma: PluginAPI, parent: FrameNode, name: string, characters: string, size: number, style = 'Regular') {
  const font = { family: 'Inter', style };
  // A new text layer starts in Inter Regular: changing its font touches that one too.
  await figma.loadFontAsync({ family: 'Inter', style: 'Regular' });
  await figma.loadFontAsync(font);
  const t = figma.createText();
  parent.appendChild(t);
  t.fontName = font;
  t.fontSize = size;
  t.characters = characters;
  t.name = name;
  return t;
}

/**
 * "Checkout file": page Screens (current) with a Checkout screen (a card, a
 * title, a total, an avatar) selected and an empty Receipt screen; page
 * Components with a Buttons frame.
 */
export async function smallDocument(fileName = 'Checkout file'): Promise<SmallDocument> {
  const fake = createFakeFigma({ fileName });
  const figma = fake.api;
  const screens = figma.currentPage;
  screens.name = 'Screens';

  const checkout = figma.createFrame();
  checkout.name = 'Checkout';
  checkout.resize(390, 844);
  fill(checkout, '#FFFFFF');
  const card = figma.createRectangle();
  checkout.appendChild(card);
  card.name = 'Card';
  card.x = 16;
  card.y = 100;
  card.resize(358, 200);
  fill(card, '#F2F2F7');
  const title = await text(figma, checkout, 'Title', 'Checkout', 24, 'Bold');
  title.x = 16;
  title.y = 40;
  const total = await text(figma, checkout, 'Total', 'Total: $42', 16);
  total.x = 16;
  total.y = 320;
  const avatar = figma.createEllipse();
  checkout.appendChild(avatar);
  avatar.name = 'Avatar';
  avatar.x = 330;
  avatar.y = 40;
  avatar.resize(44, 44);
  fill(avatar, '#0A84FF');

  const receipt = figma.createFrame();
  receipt.name = 'Receipt';
  receipt.x = 440;
  receipt.resize(390, 844);

  const components = figma.createPage();
  components.name = 'Components';
  await figma.setCurrentPageAsync(components);
  const buttons = figma.createFrame();
  buttons.name = 'Buttons';
  buttons.resize(200, 100);
  await figma.setCurrentPageAsync(screens);
  screens.selection = [checkout];

  return {
    fake,
    ids: {
      screensPage: screens.id,
      componentsPage: components.id,
      checkout: checkout.id,
      card: card.id,
      title: title.id,
      total: total.id,
      avatar: avatar.id,
      receipt: receipt.id,
      buttons: buttons.id,
    },
  };
}

/**
 * A page of `screens` frames, each with a title text and `perScreen` - 2
 * rectangles: screens × perScreen nodes below the page, plus the page.
 */
export async function largeDocument(screens: number, perScreen: number): Promise<FakeFigma> {
  const fake = createFakeFigma({ fileName: 'Large file' });
  const figma = fake.api;
  await figma.loadFontAsync({ family: 'Inter', style: 'Regular' });
  for (let s = 0; s < screens; s++) {
    const frame = figma.createFrame();
    frame.name = `Screen ${s + 1}`;
    frame.x = s * 440;
    frame.resize(390, 844);
    const t = figma.createText();
    frame.appendChild(t);
    t.characters = `Screen ${s + 1}`;
    t.name = 'Title';
    for (let i = 0; i < perScreen - 2; i++) {
      const r = figma.createRectangle();
      frame.appendChild(r);
      r.name = `Row ${i + 1}`;
      r.y = 80 + i * 24;
      r.resize(358, 20);
      fill(r, i % 2 ? '#FFFFFF' : '#F2F2F7');
    }
  }
  return fake;
}
