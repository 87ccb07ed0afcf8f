// The printer catalogue, the active printer and the bed-fit test. Pure: no
// DOM at import time, so Node tests, workers and every dialog import it.
//
// Catalogue rows keep the makers' order. Bed sizes, bed shapes and nozzles
// are published figures, each row naming where its figures come from:
// "PrusaSlicer <vendor>.ini printer_model:<id>" (bed_shape, max_print_height,
// nozzle_diameter of Debian's prusa-slicer vendor profiles), "cura
// <id>.def.json" (machine_width, machine_depth, machine_height, machine_shape
// of Debian's cura machine definitions), or "maker" (the maker's own
// published figures, for printers neither package has a profile of; these rows
// are not checked against a profile). Power (W) and wear
// (Kč per printing hour) are estimates by the printer's class and size.
// Round (delta) beds carry their diameter as both bed sizes. Resin (MSLA)
// printers are kept for their makers' lists but are no FDM target; their
// "nozzle" of 0.05 mm is their layer resolution.

import { formatNumber } from './format.js';

// [model, W, Kč/h, bed X, bed Y, bed Z, nozzle, note, source, kind?] per brand;
// kind 'round' (bed X = bed Y = the diameter) or 'resin'.
const ROWS = [
  ['Prusa', [
    ['CORE One', 120, 14, 250, 220, 270, 0.4, 'CoreXY s uzavřenou komorou', 'maker'],
    ['CORE One+', 125, 15, 250, 220, 270, 0.4, 'CoreXY s komorou, vylepšené chlazení', 'maker'],
    ['CORE One L', 180, 18, 300, 300, 330, 0.4, 'Větší CoreXY s komorou', 'maker'],
    ['MK4S', 110, 12, 250, 210, 220, 0.4, 'Rychlá, vstupní kalibrace', 'maker'],
    ['MK4', 110, 12, 250, 210, 220, 0.4, 'Input shaping, Nextruder', 'maker'],
    ['MK3.9S', 105, 11, 250, 210, 220, 0.4, 'Upgrade MK3 na úroveň MK4', 'maker'],
    ['MK3.5S', 100, 10, 250, 210, 220, 0.4, 'Upgrade MK3 s input shapingem', 'maker'],
    ['MK3.5', 100, 10, 250, 210, 220, 0.4, 'Upgrade MK3 s input shapingem', 'maker'],
    ['MK3S+', 95, 9, 250, 210, 210, 0.4, 'Osvědčená klasika', 'PrusaSlicer PrusaResearch.ini printer_model:MK3S'],
    ['i3 MK3S', 95, 9, 250, 210, 210, 0.4, 'Starší generace', 'PrusaSlicer PrusaResearch.ini printer_model:MK3S'],
    ['MINI+', 80, 8, 180, 180, 180, 0.4, 'Kompaktní', 'PrusaSlicer PrusaResearch.ini printer_model:MINI'],
    ['MINI', 80, 8, 180, 180, 180, 0.4, 'Kompaktní, starší verze', 'PrusaSlicer PrusaResearch.ini printer_model:MINI'],
    ['XL (1 hlava)', 260, 25, 360, 360, 360, 0.4, 'Velkoformátová CoreXY', 'maker'],
    ['XL (2 hlavy)', 280, 28, 360, 360, 360, 0.4, 'Výměna nástrojů, 2 barvy', 'maker'],
    ['XL (5 hlav)', 320, 35, 360, 360, 360, 0.4, 'Výměna nástrojů, až 5 barev', 'maker'],
    ['Pro HT90', 500, 60, 300, 300, 300, 0.4, 'Průmyslová, komora 90 °C', 'maker', 'round'],
    ['SL1S SPEED', 60, 18, 127, 80, 150, 0.05, 'MSLA pryskyřice', 'PrusaSlicer PrusaResearch.ini printer_model:SL1S', 'resin'],
  ]],
  ['Bambu Lab', [
    ['A1 mini', 75, 8, 180, 180, 180, 0.4, 'Kompaktní, rychlá', 'maker'],
    ['A1 mini Combo', 85, 9, 180, 180, 180, 0.4, 'A1 mini + AMS lite (4 barvy)', 'maker'],
    ['A1', 110, 10, 256, 256, 256, 0.4, 'Rychlá, otevřená', 'maker'],
    ['A1 Combo', 120, 11, 256, 256, 256, 0.4, 'A1 + AMS lite (4 barvy)', 'maker'],
    ['P1P', 130, 11, 256, 256, 256, 0.4, 'CoreXY, otevřená', 'maker'],
    ['P1S', 140, 12, 256, 256, 256, 0.4, 'CoreXY, uzavřená', 'maker'],
    ['P1S Combo', 150, 13, 256, 256, 256, 0.4, 'P1S + AMS (až 16 barev)', 'maker'],
    ['P2S', 150, 13, 256, 256, 256, 0.4, 'CoreXY, uzavřená, nová generace', 'maker'],
    ['P2S Combo', 160, 14, 256, 256, 256, 0.4, 'P2S + AMS 2 Pro', 'maker'],
    ['X1 Carbon (X1C)', 160, 16, 256, 256, 256, 0.4, 'Lidar, kalená tryska', 'maker'],
    ['X1C Combo', 170, 17, 256, 256, 256, 0.4, 'X1C + AMS (až 16 barev)', 'maker'],
    ['X1E', 250, 28, 256, 256, 256, 0.4, 'Průmyslová, aktivně vyhřívaná komora', 'maker'],
    ['X2D', 260, 28, 256, 256, 256, 0.4, 'Dvoutrysková, vyhřívaná komora', 'maker'],
    ['H2S', 280, 26, 340, 320, 340, 0.4, 'Velká CoreXY, vyhřívaná komora', 'maker'],
    ['H2D', 300, 30, 350, 320, 325, 0.4, 'Dvoutrysková, vyhřívaná komora', 'maker'],
    ['H2C', 310, 32, 330, 320, 325, 0.4, 'Výměna trysek, vyhřívaná komora', 'maker'],
  ]],
  ['Anycubic', [
    ['Kobra 3 V2', 130, 11, 255, 255, 260, 0.4, 'Nová V2, 720p kamera, LeviQ 3.0', 'maker'],
    ['Kobra 3 V2 Combo', 140, 12, 255, 255, 260, 0.4, 'Kobra 3 V2 + ACE Pro (až 8 barev)', 'maker'],
    ['Kobra 3', 125, 10, 250, 250, 260, 0.4, 'Rychlá, LeviQ 3.0', 'maker'],
    ['Kobra 3 Combo', 135, 11, 250, 250, 260, 0.4, 'Kobra 3 + ACE Pro (4 barvy)', 'maker'],
    ['Kobra 3 Max', 260, 20, 420, 420, 500, 0.4, 'Velkoformátová', 'maker'],
    ['Kobra 3 Max Combo', 270, 21, 420, 420, 500, 0.4, 'Kobra 3 Max + ACE Pro', 'maker'],
    ['Kobra S1', 140, 12, 250, 250, 250, 0.4, 'CoreXY, uzavřená', 'maker'],
    ['Kobra S1 Combo', 150, 13, 250, 250, 250, 0.4, 'Kobra S1 + ACE Pro (až 8 barev)', 'maker'],
    ['Kobra S1 Max Combo', 220, 18, 340, 340, 340, 0.4, 'Velká CoreXY + ACE Pro', 'maker'],
    ['Kobra X', 140, 12, 260, 260, 260, 0.4, 'Vícebarevná, kompaktní', 'maker'],
    ['Kobra 4', 120, 10, 260, 260, 260, 0.4, 'Rychlá otevřená tiskárna', 'maker'],
    ['Kobra 2', 110, 9, 220, 220, 250, 0.4, 'Otevřená, 250 mm/s', 'maker'],
    ['Kobra 2 Neo', 100, 8, 220, 220, 250, 0.4, 'Levná otevřená', 'maker'],
    ['Kobra 2 Pro', 110, 9, 220, 220, 250, 0.4, 'Otevřená, 500 mm/s, Wi-Fi', 'maker'],
    ['Kobra 2 Plus', 200, 15, 320, 320, 400, 0.4, 'Velká otevřená', 'maker'],
    ['Kobra 2 Max', 260, 19, 420, 420, 500, 0.4, 'Velkoformátová otevřená', 'maker'],
    ['Kobra', 110, 8, 220, 220, 250, 0.4, 'Starší generace, LeviQ', 'maker'],
    ['Kobra Neo', 100, 8, 220, 220, 250, 0.4, 'Starší levná', 'maker'],
    ['Kobra Go', 100, 7, 220, 220, 250, 0.4, 'Stavebnice pro začátečníky', 'maker'],
    ['Kobra Plus', 190, 14, 300, 300, 350, 0.4, 'Starší velká', 'maker'],
    ['Kobra Max', 250, 18, 400, 400, 450, 0.4, 'Starší velkoformátová', 'maker'],
    ['Vyper', 120, 8, 250, 255, 265, 0.4, 'Automatické vyrovnání podložky', 'cura anycubic_vyper.def.json'],
    ['Mega S', 110, 8, 210, 210, 205, 0.4, 'Starší celokovová', 'cura anycubic_i3_mega_s.def.json'],
    ['Mega X', 200, 13, 300, 300, 305, 0.4, 'Starší velká', 'cura anycubic_i3_mega_x.def.json'],
    ['Photon Mono 4', 50, 14, 153.4, 87, 165, 0.05, 'MSLA pryskyřice, 10K', 'maker', 'resin'],
    ['Photon Mono 4 Ultra', 55, 15, 153.4, 87, 165, 0.05, 'MSLA pryskyřice, 10K, rychlá', 'maker', 'resin'],
    ['Photon Mono M5s', 60, 16, 218.9, 122.9, 200, 0.05, 'MSLA pryskyřice, 12K', 'maker', 'resin'],
    ['Photon Mono M7', 65, 16, 223, 126, 230, 0.05, 'MSLA pryskyřice, 14K', 'maker', 'resin'],
    ['Photon Mono M7 Pro', 70, 17, 223, 126, 230, 0.05, 'MSLA pryskyřice, vyhřívaná vana', 'maker', 'resin'],
    ['Photon Mono M7 Max', 90, 20, 298, 164, 300, 0.05, 'Velká MSLA pryskyřice', 'maker', 'resin'],
  ]],
  ['Creality', [
    ['Ender-3', 100, 7, 225, 225, 250, 0.4, 'Levná klasika', 'PrusaSlicer Creality.ini printer_model:ENDER3'],
    ['Ender-3 Pro', 100, 7, 225, 225, 250, 0.4, 'Magnetická podložka', 'PrusaSlicer Creality.ini printer_model:ENDER3PRO'],
    ['Ender-3 V2', 100, 8, 210, 220, 250, 0.4, 'Tichá deska, displej', 'PrusaSlicer Creality.ini printer_model:ENDER3V2'],
    ['Ender-3 Neo', 100, 7, 225, 225, 250, 0.4, 'Automatické vyrovnání CR Touch', 'PrusaSlicer Creality.ini printer_model:ENDER3NEO'],
    ['Ender-3 V2 Neo', 100, 8, 210, 220, 250, 0.4, 'CR Touch, PEI podložka', 'PrusaSlicer Creality.ini printer_model:ENDER3V2NEO'],
    ['Ender-3 Max Neo', 180, 12, 290, 290, 320, 0.4, 'Velká otevřená', 'PrusaSlicer Creality.ini printer_model:ENDER3MAXNEO'],
    ['Ender-3 S1', 110, 8, 210, 220, 270, 0.4, 'Direct extruder', 'PrusaSlicer Creality.ini printer_model:ENDER3S1'],
    ['Ender-3 S1 Pro', 115, 9, 210, 220, 270, 0.4, 'Direct extruder, 300 °C', 'PrusaSlicer Creality.ini printer_model:ENDER3S1PRO'],
    ['Ender-3 V3 SE', 100, 8, 220, 220, 250, 0.4, 'Levná, 250 mm/s', 'maker'],
    ['Ender-3 V3 KE', 110, 9, 220, 220, 240, 0.4, 'Klipper, 500 mm/s', 'maker'],
    ['Ender-3 V3', 115, 10, 220, 220, 250, 0.4, 'CoreXZ, 600 mm/s', 'maker'],
    ['Ender-3 V3 Plus', 180, 13, 300, 300, 330, 0.4, 'Velká CoreXZ', 'maker'],
    ['Ender-3 V4 Combo', 125, 11, 220, 220, 250, 0.4, 'Vícebarevná sada', 'maker'],
    ['Ender-5 S1', 130, 10, 220, 220, 280, 0.4, 'Kostka, 250 mm/s', 'maker'],
    ['Ender-5 Max', 280, 18, 400, 400, 400, 0.4, 'Velkoformátová kostka', 'maker'],
    ['CR-6 SE', 120, 8, 225, 235, 250, 0.4, 'Vyrovnání tenzometrem', 'PrusaSlicer Creality.ini printer_model:CR6SE'],
    ['CR-10', 200, 12, 300, 300, 400, 0.4, 'Starší velká', 'PrusaSlicer Creality.ini printer_model:CR10'],
    ['CR-10 Smart Pro', 220, 14, 290, 290, 400, 0.4, 'Velká, Wi-Fi a kamera', 'PrusaSlicer Creality.ini printer_model:CR10SMARTPRO'],
    ['CR-10 SE', 130, 10, 220, 220, 265, 0.4, 'Klipper, 600 mm/s', 'maker'],
    ['CR-M4', 300, 20, 450, 450, 470, 0.4, 'Velkoformátová', 'maker'],
    ['K1', 140, 12, 220, 220, 250, 0.4, 'CoreXY, 600 mm/s', 'maker'],
    ['K1 SE', 120, 10, 220, 220, 250, 0.4, 'Otevřená CoreXY', 'maker'],
    ['K1C', 145, 12, 220, 220, 250, 0.4, 'CoreXY, karbonová tryska', 'maker'],
    ['K1 Max', 200, 16, 300, 300, 300, 0.4, 'Velká CoreXY, lidar', 'maker'],
    ['K2 SE', 130, 11, 220, 220, 250, 0.4, 'Levná CoreXY', 'maker'],
    ['K2', 160, 14, 260, 260, 260, 0.4, 'CoreXY s komorou', 'maker'],
    ['K2 Pro', 200, 17, 300, 300, 300, 0.4, 'CoreXY, vyhřívaná komora', 'maker'],
    ['K2 Plus', 280, 22, 350, 350, 350, 0.4, 'Velká CoreXY, vyhřívaná komora', 'maker'],
    ['K2 Plus Combo', 290, 23, 350, 350, 350, 0.4, 'K2 Plus + CFS (až 16 barev)', 'maker'],
    ['Hi Combo', 130, 11, 260, 260, 300, 0.4, 'Otevřená + CFS Lite (4 barvy)', 'maker'],
    ['Sermoon D3', 180, 14, 280, 260, 310, 0.4, 'Uzavřená, pro školy', 'maker'],
    ['Halot-Mage S', 65, 16, 228, 128, 230, 0.05, 'MSLA pryskyřice, 14K', 'maker', 'resin'],
    ['Halot-X1', 60, 15, 192, 120, 200, 0.05, 'MSLA pryskyřice', 'maker', 'resin'],
  ]],
  ['Elegoo', [
    ['Neptune 3 Pro', 110, 8, 225, 225, 280, 0.4, 'Otevřená, automatické vyrovnání', 'maker'],
    ['Neptune 3 Plus', 180, 12, 320, 320, 400, 0.4, 'Velká otevřená', 'maker'],
    ['Neptune 3 Max', 250, 16, 420, 420, 500, 0.4, 'Velkoformátová otevřená', 'maker'],
    ['Neptune 4', 120, 9, 225, 225, 265, 0.4, 'Klipper, 500 mm/s', 'maker'],
    ['Neptune 4 Pro', 125, 10, 225, 225, 265, 0.4, 'Klipper, 500 mm/s', 'maker'],
    ['Neptune 4 Plus', 200, 14, 320, 320, 385, 0.4, 'Velká, Klipper', 'maker'],
    ['Neptune 4 Max', 260, 17, 420, 420, 480, 0.4, 'Velkoformátová, Klipper', 'maker'],
    ['Centauri', 130, 11, 256, 256, 256, 0.4, 'CoreXY, uzavřená', 'maker'],
    ['Centauri Carbon', 140, 12, 256, 256, 256, 0.4, 'CoreXY, uzavřená, kalená tryska', 'maker'],
    ['Centauri Carbon 2 Combo', 155, 14, 256, 256, 256, 0.4, 'Vícebarevná CoreXY', 'maker'],
    ['OrangeStorm Giga', 650, 55, 800, 800, 1000, 0.6, 'Obří velkoformátová', 'maker'],
    ['Mars 4 Ultra', 50, 14, 153.4, 77.8, 165, 0.05, 'MSLA pryskyřice, 9K', 'maker', 'resin'],
    ['Mars 5', 50, 14, 143, 89.6, 150, 0.05, 'MSLA pryskyřice, 4K', 'maker', 'resin'],
    ['Mars 5 Ultra', 55, 15, 153.4, 77.8, 165, 0.05, 'MSLA pryskyřice, 9K, rychlá', 'maker', 'resin'],
    ['Saturn 4', 60, 16, 218.9, 122.9, 210, 0.05, 'MSLA pryskyřice, 12K', 'maker', 'resin'],
    ['Saturn 4 Ultra', 65, 17, 218.9, 122.9, 220, 0.05, 'MSLA pryskyřice, 12K, rychlá', 'maker', 'resin'],
    ['Saturn 4 Ultra 16K', 70, 18, 211.7, 118.4, 220, 0.05, 'MSLA pryskyřice, 16K', 'maker', 'resin'],
  ]],
  ['Flashforge', [
    ['Adventurer 5M', 120, 10, 220, 220, 220, 0.4, 'CoreXY, 600 mm/s', 'maker'],
    ['Adventurer 5M Pro', 140, 12, 220, 220, 220, 0.4, 'Uzavřená CoreXY', 'maker'],
    ['AD5X', 130, 11, 220, 220, 220, 0.4, 'CoreXY, 4 barvy', 'maker'],
    ['Adventurer 4 Pro', 150, 12, 220, 200, 250, 0.4, 'Uzavřená', 'maker'],
    ['Creator Pro 2', 170, 14, 200, 148, 150, 0.4, 'IDEX, dvoutrysková', 'maker'],
    ['Creator 5', 260, 26, 256, 256, 300, 0.4, 'Výměna nástrojů, vyhřívaná komora', 'maker'],
    ['Guider 3', 300, 30, 300, 250, 340, 0.4, 'Profesionální, uzavřená', 'maker'],
  ]],
  ['QIDI', [
    ['Q1 Pro', 150, 12, 245, 245, 240, 0.4, 'CoreXY, vyhřívaná komora', 'maker'],
    ['Q2', 160, 13, 270, 270, 256, 0.4, 'CoreXY, vyhřívaná komora', 'maker'],
    ['Plus4', 220, 18, 305, 305, 280, 0.4, 'Velká CoreXY, komora 65 °C', 'maker'],
    ['Plus 5', 230, 19, 305, 305, 280, 0.4, 'Velká CoreXY, komora', 'maker'],
    ['X-Smart 3', 130, 10, 175, 180, 170, 0.4, 'Kompaktní uzavřená', 'maker'],
    ['X-Plus 3', 200, 16, 280, 280, 270, 0.4, 'Uzavřená, komora', 'maker'],
    ['X-Max 3', 250, 20, 325, 325, 315, 0.4, 'Velká uzavřená', 'maker'],
  ]],
  ['Sovol', [
    ['Zero', 110, 10, 152, 152, 160, 0.4, 'Kompaktní, 1200 mm/s', 'maker'],
    ['SV04 IDEX', 200, 14, 300, 300, 400, 0.4, 'IDEX, dvoutrysková', 'maker'],
    ['SV06', 100, 7, 220, 220, 250, 0.4, 'Levná otevřená', 'maker'],
    ['SV06 Plus', 170, 11, 300, 300, 340, 0.4, 'Velká otevřená', 'maker'],
    ['SV06 ACE', 110, 8, 220, 220, 250, 0.4, 'Klipper, 600 mm/s', 'maker'],
    ['SV07', 110, 8, 220, 220, 250, 0.4, 'Klipper, 500 mm/s', 'maker'],
    ['SV07 Plus', 180, 12, 300, 300, 350, 0.4, 'Velká, Klipper', 'maker'],
    ['SV08', 220, 16, 350, 350, 345, 0.4, 'Velká CoreXY, Klipper', 'maker'],
    ['SV08 Max', 400, 28, 500, 500, 500, 0.4, 'Velkoformátová CoreXY', 'maker'],
  ]],
  ['Voron', [
    ['V0.2', 80, 9, 120, 120, 120, 0.4, 'Stavebnice, malá CoreXY', 'PrusaSlicer Voron.ini printer_model:Voron_v0_120'],
    ['Switchwire', 130, 10, 250, 210, 240, 0.4, 'Stavebnice, CoreXZ', 'maker'],
    ['Trident 250', 180, 14, 250, 250, 250, 0.4, 'Stavebnice, CoreXY', 'maker'],
    ['Trident 300', 220, 16, 300, 300, 250, 0.4, 'Stavebnice, CoreXY', 'maker'],
    ['2.4 (250 mm)', 200, 15, 250, 250, 250, 0.4, 'Stavebnice, CoreXY, létající portál', 'PrusaSlicer Voron.ini printer_model:Voron_v2_250'],
    ['2.4 (300 mm)', 240, 17, 300, 300, 300, 0.4, 'Stavebnice, CoreXY, létající portál', 'PrusaSlicer Voron.ini printer_model:Voron_v2_300'],
    ['2.4 (350 mm)', 280, 20, 350, 350, 350, 0.4, 'Stavebnice, CoreXY, létající portál', 'PrusaSlicer Voron.ini printer_model:Voron_v2_350'],
  ]],
  ['Artillery', [
    ['Genius Pro', 120, 8, 220, 220, 250, 0.4, 'Tichá otevřená', 'maker'],
    ['Sidewinder X2', 200, 12, 300, 300, 400, 0.4, 'Velká otevřená', 'maker'],
    ['Sidewinder X3 Pro', 210, 13, 300, 300, 400, 0.4, 'Velká, rychlejší', 'maker'],
    ['Sidewinder X4 Pro', 140, 10, 240, 240, 260, 0.4, 'Klipper, 500 mm/s', 'maker'],
    ['Sidewinder X4 Plus', 220, 14, 300, 300, 400, 0.4, 'Velká, Klipper', 'maker'],
  ]],
  ['FLSUN', [
    ['V400', 200, 14, 300, 300, 410, 0.4, 'Delta, Ø 300 mm', 'maker', 'round'],
    ['T1', 160, 12, 260, 260, 330, 0.4, 'Delta, Ø 260 mm, 1000 mm/s', 'maker', 'round'],
    ['T1 Pro', 180, 13, 260, 260, 330, 0.4, 'Delta, Ø 260 mm, komora', 'maker', 'round'],
    ['S1', 240, 16, 320, 320, 430, 0.4, 'Delta, Ø 320 mm', 'maker', 'round'],
    ['Super Racer (SR)', 150, 10, 264, 264, 320, 0.4, 'Delta, Ø 260 mm', 'cura flsun_sr.def.json', 'round'],
  ]],
  ['Snapmaker', [
    ['U1', 180, 16, 270, 270, 270, 0.4, 'CoreXY, výměna nástrojů', 'maker'],
    ['Artisan', 450, 40, 400, 400, 400, 0.4, '3 v 1: tisk, laser, CNC', 'maker'],
    ['J1s', 220, 18, 300, 200, 200, 0.4, 'IDEX, dvoutrysková', 'maker'],
    ['2.0 A350T', 320, 30, 320, 350, 330, 0.4, '3 v 1: tisk, laser, CNC', 'PrusaSlicer Snapmaker.ini printer_model:A350'],
  ]],
  ['UltiMaker', [
    ['S3', 220, 35, 230, 190, 200, 0.4, 'Profesionální, dvoutrysková', 'cura ultimaker_s3.def.json'],
    ['S5', 350, 45, 330, 240, 300, 0.4, 'Profesionální, dvoutrysková', 'cura ultimaker_s5.def.json'],
    ['S7', 380, 50, 330, 240, 300, 0.4, 'Profesionální, filtrace vzduchu', 'maker'],
    ['Factor 4', 500, 65, 330, 240, 300, 0.4, 'Průmyslová, vyhřívaná komora', 'maker'],
  ]],
  ['Raise3D', [
    ['E2', 300, 35, 330, 240, 240, 0.4, 'IDEX, profesionální', 'maker'],
    ['Pro3', 400, 45, 300, 300, 300, 0.4, 'Profesionální, dvoutrysková', 'maker'],
    ['Pro3 Plus', 450, 50, 300, 300, 605, 0.4, 'Vysoká profesionální', 'maker'],
  ]],
  ['RatRig', [
    ['V-Minion', 120, 9, 180, 180, 180, 0.4, 'Stavebnice, kompaktní', 'PrusaSlicer RatRig.ini printer_model:VMINION'],
    ['V-Core 4 (300)', 230, 16, 300, 300, 300, 0.4, 'Stavebnice, CoreXY', 'maker'],
    ['V-Core 4 (400)', 320, 21, 400, 400, 300, 0.4, 'Stavebnice, CoreXY', 'maker'],
    ['V-Core 4 (500)', 420, 27, 500, 500, 500, 0.4, 'Stavebnice, velká CoreXY', 'maker'],
  ]],
  ['AnkerMake', [
    ['M5', 130, 10, 235, 235, 250, 0.4, '500 mm/s, AI kamera', 'maker'],
    ['M5C', 110, 9, 220, 220, 250, 0.4, '500 mm/s, bez displeje', 'maker'],
  ]],
  ['Kingroon', [
    ['KP3S Pro V2', 90, 7, 200, 200, 200, 0.4, 'Kompaktní, Klipper', 'maker'],
    ['KLP1', 110, 8, 210, 210, 210, 0.4, 'CoreXY, Klipper', 'maker'],
  ]],
  ['TwoTrees', [
    ['Sapphire Pro', 120, 8, 220, 220, 220, 0.4, 'CoreXY, otevřená', 'cura two_trees_sapphirepro.def.json'],
    ['SK1', 145, 13, 256, 256, 256, 0.4, 'CoreXY Klipper', 'maker'],
  ]],
  ['Biqu', [
    ['Hurakan', 120, 9, 220, 220, 270, 0.4, 'Klipper', 'maker'],
    ['BX', 140, 10, 250, 250, 250, 0.4, 'Dotykový displej', 'cura biqu_bx_abl.def.json'],
  ]],
  ['Geeetech', [
    ['A10', 100, 7, 220, 220, 260, 0.4, 'Levná otevřená', 'cura geeetech_A10.def.json'],
    ['M1', 75, 7, 100, 100, 100, 0.4, 'Mini tiskárna', 'maker'],
  ]],
  ['Tronxy', [
    ['X5SA Pro', 200, 12, 330, 330, 400, 0.4, 'Velká CoreXY stavebnice', 'cura tronxy_x5sa.def.json'],
  ]],
  ['Mingda', [
    ['Magician X2', 120, 8, 230, 230, 260, 0.4, 'Otevřená, automatické vyrovnání', 'maker'],
    ['Magician Max 2', 280, 18, 400, 400, 500, 0.4, 'Velkoformátová', 'maker'],
  ]],
  ['Flying Bear', [
    ['Ghost 6', 150, 10, 255, 210, 210, 0.4, 'CoreXY, uzavřená', 'maker'],
  ]],
  ['Phrozen', [
    ['Sonic Mini 8K S', 50, 14, 165, 72, 170, 0.05, 'MSLA pryskyřice, 8K', 'maker', 'resin'],
    ['Sonic Mighty Revo', 70, 17, 223, 126, 235, 0.05, 'MSLA pryskyřice, 14K', 'maker', 'resin'],
  ]],
  ['LulzBot', [
    ['TAZ Pro', 220, 30, 282, 286, 286, 0.5, 'Dvoutrysková', 'cura lulzbot_taz_pro_dual.def.json'],
  ]],
];

export const printerCatalog = Object.freeze(ROWS.flatMap(([brand, rows]) => rows.map(
  ([model, watts, wearPerHour, bedX, bedY, bedZ, nozzle, note, source, kind]) => Object.freeze({
    brand, model, name: `${brand} ${model}`, watts, wearPerHour, bedX, bedY, bedZ, nozzle, note, source,
    bedShape: kind === 'round' ? 'round' : 'rect',
    technology: kind === 'resin' ? 'resin' : 'fdm',
  }),
)));

const collator = new Intl.Collator('cs');
export const printerBrands = Object.freeze([...new Set(printerCatalog.map((p) => p.brand))].sort(collator.compare));

// Typical print speed of a catalogue entry: fast machines (CoreXY, the
// fast bed slingers) print at 250 mm/s, the rest at 150 mm/s.
const FAST_WORDS = ['rychl', 'corexy', 'core xy', 'bambu', 'kobra 3', 'k1', 'x1', 'p1', 'a1', 'core one', 'mk4', 'q1', 'plus4', 'centauri'];

export function catalogSpeed(entry) {
  const text = [entry?.brand, entry?.name || entry?.model, entry?.note].map((v) => (v === undefined || v === null ? '' : String(v))).join(' ').toLowerCase();
  return FAST_WORDS.some((word) => text.includes(word)) ? 250 : 150;
}

// The active printer: the one whose bed and speeds the whole client uses.
export const ACTIVE_PRINTER_KEY = 'plaxitor-active-printer';

const PRINTER_DEFAULTS = Object.freeze({
  bedX: 256, bedY: 256, bedZ: 256, speed: 150, timeFactor: 1, accel: 0, watts: 0, wearPerHour: 0, nozzle: 0.4,
});

const defaultStorage = () => globalThis.localStorage;

// A stored number: a positive finite value (numbers typed into a form may
// arrive as text), else the field's default. A negative size or factor is
// as unusable as a zero one, and storing it would lose the whole record on
// the next read.
function positiveOr(value, fallback) {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : fallback;
}

// A round bed and a resin printer are kept as marks of their own; a record
// without them is a rectangular FDM printer, as every older record is.
function normalPrinter(printer) {
  const out = { name: typeof printer.name === 'string' ? printer.name.trim() : '' };
  for (const [key, fallback] of Object.entries(PRINTER_DEFAULTS)) out[key] = positiveOr(printer[key], fallback);
  if (printer.bedShape === 'round') out.bedShape = 'round';
  if (printer.technology === 'resin') out.technology = 'resin';
  return out;
}

// What the print dialog and the slicer say instead of an FDM estimate or
// G-code for a resin printer.
export const RESIN_REFUSED = 'Pryskyřičná (MSLA) tiskárna netiskne z G-code. Pro odhad a slicování vyber v Nastavení → Tiskárny tiskárnu FDM.';
export const isResinPrinter = (printer) => printer?.technology === 'resin';
const isRound = (printer) => printer?.bedShape === 'round';

// Stores the printer (the ten fields with their defaults), or removes the
// record when called with nothing. Storage failures (private mode, a full
// quota) are ignored: the active printer is a convenience.
export function saveActivePrinter(printer, storage = defaultStorage()) {
  try {
    if (!printer || typeof printer !== 'object') storage.removeItem(ACTIVE_PRINTER_KEY);
    else storage.setItem(ACTIVE_PRINTER_KEY, JSON.stringify(normalPrinter(printer)));
  } catch {
    // see above
  }
}

const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

// The stored printer, or null when there is none or the record is unusable
// (unreadable, nameless, a bed size that is not a positive number).
export function loadActivePrinter(storage = defaultStorage()) {
  let record;
  try {
    record = JSON.parse(storage.getItem(ACTIVE_PRINTER_KEY));
  } catch {
    return null;
  }
  if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
  if (typeof record.name !== 'string' || record.name.trim() === '') return null;
  if (!positive(record.bedX) || !positive(record.bedY) || !positive(record.bedZ)) return null;
  return normalPrinter(record);
}

// "255×255×260 mm" ("Ø 260×330 mm" for a round bed): a printer's build
// volume as its cards and checks show it.
export function bedText(printer) {
  const mm = (v) => formatNumber(v, 2, { group: false });
  if (isRound(printer)) return `Ø ${mm(Math.min(printer.bedX, printer.bedY))}×${mm(printer.bedZ)} mm`;
  return `${[printer.bedX, printer.bedY, printer.bedZ].map(mm).join('×')} mm`;
}

const FIT_TOLERANCE = 0.05;

// Does a model of the given width (X), height (Y, up) and depth (Z) fit the
// printer's bed, as it stands or turned by 90° about the vertical?
export function checkBedFit(width, height, depth, printer) {
  if (!printer) {
    return { fits: true, rotated: false, level: 'none', text: 'Nastav tiskárnu v Nastavení → Tiskárny pro kontrolu podložky.' };
  }
  const within = (size, limit) => size <= limit + FIT_TOLERANCE;
  const tallEnough = within(height, printer.bedZ);
  // a round bed holds the footprint whose diagonal fits its diameter,
  // however the part is turned about the vertical
  const round = isRound(printer);
  const normal = tallEnough && (round
    ? within(Math.hypot(width, depth), Math.min(printer.bedX, printer.bedY))
    : within(width, printer.bedX) && within(depth, printer.bedY));
  const turned = !round && tallEnough && within(depth, printer.bedX) && within(width, printer.bedY);
  const dims = bedText(printer);
  if (normal || turned) {
    const rotated = !normal;
    return { fits: true, rotated, level: 'ok', text: `✓ Vejde se na ${printer.name} (${dims})${rotated ? ' · otoč o 90°' : ''}` };
  }
  return { fits: false, rotated: false, level: 'warn', text: `⚠ Přesahuje podložku ${printer.name} (${dims}) — zmenši rozměr nebo rozděl na podprojekty` };
}
