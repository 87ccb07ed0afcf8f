// The printer catalogue, the active printer and the bed-fit test. Pure: no
// DOM at import time, so Node tests, workers and every dialog import it.
//
// Catalogue rows keep the makers' order. Bed sizes and nozzles are the
// makers' published figures; power (W) and wear (Kč per printing hour) are
// estimates by the printer's class and size. Resin (MSLA) printers carry a
// "nozzle" of 0.05 mm, their layer resolution.

import { formatNumber } from './format.js';

// [model, W, Kč/h, bed X, bed Y, bed Z, nozzle, note] per brand.
const ROWS = [
  ['Prusa', [
    ['CORE One', 120, 14, 250, 220, 270, 0.4, 'CoreXY s uzavřenou komorou'],
    ['CORE One+', 125, 15, 250, 220, 270, 0.4, 'CoreXY s komorou, vylepšené chlazení'],
    ['CORE One L', 180, 18, 300, 300, 330, 0.4, 'Větší CoreXY s komorou'],
    ['MK4S', 110, 12, 250, 210, 220, 0.4, 'Rychlá, vstupní kalibrace'],
    ['MK4', 110, 12, 250, 210, 220, 0.4, 'Input shaping, Nextruder'],
    ['MK3.9S', 105, 11, 250, 210, 220, 0.4, 'Upgrade MK3 na úroveň MK4'],
    ['MK3.5S', 100, 10, 250, 210, 220, 0.4, 'Upgrade MK3 s input shapingem'],
    ['MK3.5', 100, 10, 250, 210, 220, 0.4, 'Upgrade MK3 s input shapingem'],
    ['MK3S+', 95, 9, 250, 210, 210, 0.4, 'Osvědčená klasika'],
    ['i3 MK3S', 95, 9, 250, 210, 210, 0.4, 'Starší generace'],
    ['MINI+', 80, 8, 180, 180, 180, 0.4, 'Kompaktní'],
    ['MINI', 80, 8, 180, 180, 180, 0.4, 'Kompaktní, starší verze'],
    ['XL (1 hlava)', 260, 25, 360, 360, 360, 0.4, 'Velkoformátová CoreXY'],
    ['XL (2 hlavy)', 280, 28, 360, 360, 360, 0.4, 'Výměna nástrojů, 2 barvy'],
    ['XL (5 hlav)', 320, 35, 360, 360, 360, 0.4, 'Výměna nástrojů, až 5 barev'],
    ['Pro HT90', 500, 60, 300, 300, 300, 0.4, 'Průmyslová, komora 90 °C'],
    ['SL1S SPEED', 60, 18, 127, 80, 150, 0.05, 'MSLA pryskyřice'],
  ]],
  ['Bambu Lab', [
    ['A1 mini', 75, 8, 180, 180, 180, 0.4, 'Kompaktní, rychlá'],
    ['A1 mini Combo', 85, 9, 180, 180, 180, 0.4, 'A1 mini + AMS lite (4 barvy)'],
    ['A1', 110, 10, 256, 256, 256, 0.4, 'Rychlá, otevřená'],
    ['A1 Combo', 120, 11, 256, 256, 256, 0.4, 'A1 + AMS lite (4 barvy)'],
    ['P1P', 130, 11, 256, 256, 256, 0.4, 'CoreXY, otevřená'],
    ['P1S', 140, 12, 256, 256, 256, 0.4, 'CoreXY, uzavřená'],
    ['P1S Combo', 150, 13, 256, 256, 256, 0.4, 'P1S + AMS (až 16 barev)'],
    ['P2S', 150, 13, 256, 256, 256, 0.4, 'CoreXY, uzavřená, nová generace'],
    ['P2S Combo', 160, 14, 256, 256, 256, 0.4, 'P2S + AMS 2 Pro'],
    ['X1 Carbon (X1C)', 160, 16, 256, 256, 256, 0.4, 'Lidar, kalená tryska'],
    ['X1C Combo', 170, 17, 256, 256, 256, 0.4, 'X1C + AMS (až 16 barev)'],
    ['X1E', 250, 28, 256, 256, 256, 0.4, 'Průmyslová, aktivně vyhřívaná komora'],
    ['X2D', 260, 28, 256, 256, 256, 0.4, 'Dvoutrysková, vyhřívaná komora'],
    ['H2S', 280, 26, 340, 320, 340, 0.4, 'Velká CoreXY, vyhřívaná komora'],
    ['H2D', 300, 30, 350, 320, 325, 0.4, 'Dvoutrysková, vyhřívaná komora'],
    ['H2C', 310, 32, 350, 320, 325, 0.4, 'Výměna trysek, vyhřívaná komora'],
  ]],
  ['Anycubic', [
    ['Kobra 3 V2', 130, 11, 255, 255, 260, 0.4, 'Nová V2, 720p kamera, LeviQ 3.0'],
    ['Kobra 3 V2 Combo', 140, 12, 255, 255, 260, 0.4, 'Kobra 3 V2 + ACE Pro (až 8 barev)'],
    ['Kobra 3', 125, 10, 250, 250, 260, 0.4, 'Rychlá, LeviQ 3.0'],
    ['Kobra 3 Combo', 135, 11, 250, 250, 260, 0.4, 'Kobra 3 + ACE Pro (4 barvy)'],
    ['Kobra 3 Max', 260, 20, 420, 420, 500, 0.4, 'Velkoformátová'],
    ['Kobra 3 Max Combo', 270, 21, 420, 420, 500, 0.4, 'Kobra 3 Max + ACE Pro'],
    ['Kobra S1', 140, 12, 250, 250, 250, 0.4, 'CoreXY, uzavřená'],
    ['Kobra S1 Combo', 150, 13, 250, 250, 250, 0.4, 'Kobra S1 + ACE Pro (až 8 barev)'],
    ['Kobra S1 Max Combo', 220, 18, 340, 340, 340, 0.4, 'Velká CoreXY + ACE Pro'],
    ['Kobra X', 140, 12, 260, 260, 260, 0.4, 'Vícebarevná, kompaktní'],
    ['Kobra 4', 120, 10, 220, 220, 250, 0.4, 'Rychlá otevřená tiskárna'],
    ['Kobra 2', 110, 9, 220, 220, 250, 0.4, 'Otevřená, 250 mm/s'],
    ['Kobra 2 Neo', 100, 8, 220, 220, 250, 0.4, 'Levná otevřená'],
    ['Kobra 2 Pro', 110, 9, 220, 220, 250, 0.4, 'Otevřená, 500 mm/s, Wi-Fi'],
    ['Kobra 2 Plus', 200, 15, 320, 320, 400, 0.4, 'Velká otevřená'],
    ['Kobra 2 Max', 260, 19, 420, 420, 500, 0.4, 'Velkoformátová otevřená'],
    ['Kobra', 110, 8, 220, 220, 250, 0.4, 'Starší generace, LeviQ'],
    ['Kobra Neo', 100, 8, 220, 220, 250, 0.4, 'Starší levná'],
    ['Kobra Go', 100, 7, 220, 220, 250, 0.4, 'Stavebnice pro začátečníky'],
    ['Kobra Plus', 190, 14, 300, 300, 350, 0.4, 'Starší velká'],
    ['Kobra Max', 250, 18, 400, 400, 450, 0.4, 'Starší velkoformátová'],
    ['Vyper', 120, 8, 245, 245, 260, 0.4, 'Automatické vyrovnání podložky'],
    ['Mega S', 110, 8, 210, 210, 205, 0.4, 'Starší celokovová'],
    ['Mega X', 200, 13, 300, 300, 305, 0.4, 'Starší velká'],
    ['Photon Mono 4', 50, 14, 153.4, 87, 165, 0.05, 'MSLA pryskyřice, 10K'],
    ['Photon Mono 4 Ultra', 55, 15, 153.4, 87, 165, 0.05, 'MSLA pryskyřice, 10K, rychlá'],
    ['Photon Mono M5s', 60, 16, 218.9, 122.9, 200, 0.05, 'MSLA pryskyřice, 12K'],
    ['Photon Mono M7', 65, 16, 223, 126, 230, 0.05, 'MSLA pryskyřice, 14K'],
    ['Photon Mono M7 Pro', 70, 17, 223, 126, 230, 0.05, 'MSLA pryskyřice, vyhřívaná vana'],
    ['Photon Mono M7 Max', 90, 20, 298, 164, 300, 0.05, 'Velká MSLA pryskyřice'],
  ]],
  ['Creality', [
    ['Ender-3', 100, 7, 220, 220, 250, 0.4, 'Levná klasika'],
    ['Ender-3 Pro', 100, 7, 220, 220, 250, 0.4, 'Magnetická podložka'],
    ['Ender-3 V2', 100, 8, 220, 220, 250, 0.4, 'Tichá deska, displej'],
    ['Ender-3 Neo', 100, 7, 220, 220, 250, 0.4, 'Automatické vyrovnání CR Touch'],
    ['Ender-3 V2 Neo', 100, 8, 220, 220, 250, 0.4, 'CR Touch, PEI podložka'],
    ['Ender-3 Max Neo', 180, 12, 300, 300, 320, 0.4, 'Velká otevřená'],
    ['Ender-3 S1', 110, 8, 220, 220, 270, 0.4, 'Direct extruder'],
    ['Ender-3 S1 Pro', 115, 9, 220, 220, 270, 0.4, 'Direct extruder, 300 °C'],
    ['Ender-3 V3 SE', 100, 8, 220, 220, 250, 0.4, 'Levná, 250 mm/s'],
    ['Ender-3 V3 KE', 110, 9, 220, 220, 240, 0.4, 'Klipper, 500 mm/s'],
    ['Ender-3 V3', 115, 10, 220, 220, 250, 0.4, 'CoreXZ, 600 mm/s'],
    ['Ender-3 V3 Plus', 180, 13, 300, 300, 330, 0.4, 'Velká CoreXZ'],
    ['Ender-3 V4 Combo', 125, 11, 220, 220, 250, 0.4, 'Vícebarevná sada'],
    ['Ender-5 S1', 130, 10, 220, 220, 280, 0.4, 'Kostka, 250 mm/s'],
    ['Ender-5 Max', 280, 18, 400, 400, 400, 0.4, 'Velkoformátová kostka'],
    ['CR-6 SE', 120, 8, 235, 235, 250, 0.4, 'Vyrovnání tenzometrem'],
    ['CR-10', 200, 12, 300, 300, 400, 0.4, 'Starší velká'],
    ['CR-10 Smart Pro', 220, 14, 300, 300, 400, 0.4, 'Velká, Wi-Fi a kamera'],
    ['CR-10 SE', 130, 10, 220, 220, 265, 0.4, 'Klipper, 600 mm/s'],
    ['CR-M4', 300, 20, 450, 450, 470, 0.4, 'Velkoformátová'],
    ['K1', 140, 12, 220, 220, 250, 0.4, 'CoreXY, 600 mm/s'],
    ['K1 SE', 120, 10, 220, 220, 250, 0.4, 'Otevřená CoreXY'],
    ['K1C', 145, 12, 220, 220, 250, 0.4, 'CoreXY, karbonová tryska'],
    ['K1 Max', 200, 16, 300, 300, 300, 0.4, 'Velká CoreXY, lidar'],
    ['K2 SE', 130, 11, 220, 220, 250, 0.4, 'Levná CoreXY'],
    ['K2', 160, 14, 260, 260, 260, 0.4, 'CoreXY s komorou'],
    ['K2 Pro', 200, 17, 300, 300, 300, 0.4, 'CoreXY, vyhřívaná komora'],
    ['K2 Plus', 280, 22, 350, 350, 350, 0.4, 'Velká CoreXY, vyhřívaná komora'],
    ['K2 Plus Combo', 290, 23, 350, 350, 350, 0.4, 'K2 Plus + CFS (až 16 barev)'],
    ['Hi Combo', 130, 11, 260, 260, 300, 0.4, 'Otevřená + CFS Lite (4 barvy)'],
    ['Sermoon D3', 180, 14, 280, 260, 310, 0.4, 'Uzavřená, pro školy'],
    ['Halot-Mage S', 65, 16, 228, 128, 230, 0.05, 'MSLA pryskyřice, 14K'],
    ['Halot-X1', 60, 15, 192, 120, 200, 0.05, 'MSLA pryskyřice'],
  ]],
  ['Elegoo', [
    ['Neptune 3 Pro', 110, 8, 225, 225, 280, 0.4, 'Otevřená, automatické vyrovnání'],
    ['Neptune 3 Plus', 180, 12, 320, 320, 400, 0.4, 'Velká otevřená'],
    ['Neptune 3 Max', 250, 16, 420, 420, 500, 0.4, 'Velkoformátová otevřená'],
    ['Neptune 4', 120, 9, 225, 225, 265, 0.4, 'Klipper, 500 mm/s'],
    ['Neptune 4 Pro', 125, 10, 225, 225, 265, 0.4, 'Klipper, 500 mm/s'],
    ['Neptune 4 Plus', 200, 14, 320, 320, 385, 0.4, 'Velká, Klipper'],
    ['Neptune 4 Max', 260, 17, 420, 420, 480, 0.4, 'Velkoformátová, Klipper'],
    ['Centauri', 130, 11, 256, 256, 256, 0.4, 'CoreXY, uzavřená'],
    ['Centauri Carbon', 140, 12, 256, 256, 256, 0.4, 'CoreXY, uzavřená, kalená tryska'],
    ['Centauri Carbon 2 Combo', 155, 14, 256, 256, 256, 0.4, 'Vícebarevná CoreXY'],
    ['OrangeStorm Giga', 650, 55, 800, 800, 1000, 0.6, 'Obří velkoformátová'],
    ['Mars 4 Ultra', 50, 14, 153.4, 77.8, 165, 0.05, 'MSLA pryskyřice, 9K'],
    ['Mars 5', 50, 14, 143, 89.6, 150, 0.05, 'MSLA pryskyřice, 4K'],
    ['Mars 5 Ultra', 55, 15, 153.4, 77.8, 165, 0.05, 'MSLA pryskyřice, 9K, rychlá'],
    ['Saturn 4', 60, 16, 218.9, 122.9, 210, 0.05, 'MSLA pryskyřice, 12K'],
    ['Saturn 4 Ultra', 65, 17, 218.9, 122.9, 220, 0.05, 'MSLA pryskyřice, 12K, rychlá'],
    ['Saturn 4 Ultra 16K', 70, 18, 211.7, 118.4, 220, 0.05, 'MSLA pryskyřice, 16K'],
  ]],
  ['Flashforge', [
    ['Adventurer 5M', 120, 10, 220, 220, 220, 0.4, 'CoreXY, 600 mm/s'],
    ['Adventurer 5M Pro', 140, 12, 220, 220, 220, 0.4, 'Uzavřená CoreXY'],
    ['AD5X', 130, 11, 220, 220, 220, 0.4, 'CoreXY, 4 barvy'],
    ['Adventurer 4 Pro', 150, 12, 220, 200, 250, 0.4, 'Uzavřená'],
    ['Creator Pro 2', 170, 14, 200, 148, 150, 0.4, 'IDEX, dvoutrysková'],
    ['Creator 5', 260, 26, 300, 300, 300, 0.4, 'Výměna nástrojů, vyhřívaná komora'],
    ['Guider 3', 300, 30, 300, 250, 340, 0.4, 'Profesionální, uzavřená'],
  ]],
  ['QIDI', [
    ['Q1 Pro', 150, 12, 245, 245, 240, 0.4, 'CoreXY, vyhřívaná komora'],
    ['Q2', 160, 13, 270, 270, 256, 0.4, 'CoreXY, vyhřívaná komora'],
    ['Plus4', 220, 18, 305, 305, 280, 0.4, 'Velká CoreXY, komora 65 °C'],
    ['Plus 5', 230, 19, 305, 305, 280, 0.4, 'Velká CoreXY, komora'],
    ['X-Smart 3', 130, 10, 175, 180, 170, 0.4, 'Kompaktní uzavřená'],
    ['X-Plus 3', 200, 16, 280, 280, 270, 0.4, 'Uzavřená, komora'],
    ['X-Max 3', 250, 20, 325, 325, 315, 0.4, 'Velká uzavřená'],
  ]],
  ['Sovol', [
    ['Zero', 110, 10, 152, 152, 160, 0.4, 'Kompaktní, 1200 mm/s'],
    ['SV04 IDEX', 200, 14, 300, 300, 400, 0.4, 'IDEX, dvoutrysková'],
    ['SV06', 100, 7, 220, 220, 250, 0.4, 'Levná otevřená'],
    ['SV06 Plus', 170, 11, 300, 300, 340, 0.4, 'Velká otevřená'],
    ['SV06 ACE', 110, 8, 220, 220, 250, 0.4, 'Klipper, 600 mm/s'],
    ['SV07', 110, 8, 220, 220, 250, 0.4, 'Klipper, 500 mm/s'],
    ['SV07 Plus', 180, 12, 300, 300, 350, 0.4, 'Velká, Klipper'],
    ['SV08', 220, 16, 350, 350, 345, 0.4, 'Velká CoreXY, Klipper'],
    ['SV08 Max', 400, 28, 500, 500, 500, 0.4, 'Velkoformátová CoreXY'],
  ]],
  ['Voron', [
    ['V0.2', 80, 9, 120, 120, 120, 0.4, 'Stavebnice, malá CoreXY'],
    ['Switchwire', 130, 10, 250, 210, 240, 0.4, 'Stavebnice, CoreXZ'],
    ['Trident 250', 180, 14, 250, 250, 250, 0.4, 'Stavebnice, CoreXY'],
    ['Trident 300', 220, 16, 300, 300, 250, 0.4, 'Stavebnice, CoreXY'],
    ['2.4 (250 mm)', 200, 15, 250, 250, 250, 0.4, 'Stavebnice, CoreXY, létající portál'],
    ['2.4 (300 mm)', 240, 17, 300, 300, 300, 0.4, 'Stavebnice, CoreXY, létající portál'],
    ['2.4 (350 mm)', 280, 20, 350, 350, 340, 0.4, 'Stavebnice, CoreXY, létající portál'],
  ]],
  ['Artillery', [
    ['Genius Pro', 120, 8, 220, 220, 250, 0.4, 'Tichá otevřená'],
    ['Sidewinder X2', 200, 12, 300, 300, 400, 0.4, 'Velká otevřená'],
    ['Sidewinder X3 Pro', 210, 13, 300, 300, 400, 0.4, 'Velká, rychlejší'],
    ['Sidewinder X4 Pro', 140, 10, 240, 240, 260, 0.4, 'Klipper, 500 mm/s'],
    ['Sidewinder X4 Plus', 220, 14, 300, 300, 400, 0.4, 'Velká, Klipper'],
  ]],
  ['FLSUN', [
    ['V400', 200, 14, 300, 300, 410, 0.4, 'Delta, Ø 300 mm'],
    ['T1', 160, 12, 260, 260, 330, 0.4, 'Delta, Ø 260 mm, 1000 mm/s'],
    ['T1 Pro', 180, 13, 260, 260, 330, 0.4, 'Delta, Ø 260 mm, komora'],
    ['S1', 240, 16, 320, 320, 430, 0.4, 'Delta, Ø 320 mm'],
    ['Super Racer (SR)', 150, 10, 260, 260, 330, 0.4, 'Delta, Ø 260 mm'],
  ]],
  ['Snapmaker', [
    ['U1', 180, 16, 270, 270, 270, 0.4, 'CoreXY, výměna nástrojů'],
    ['Artisan', 450, 40, 400, 400, 400, 0.4, '3 v 1: tisk, laser, CNC'],
    ['J1s', 220, 18, 300, 200, 200, 0.4, 'IDEX, dvoutrysková'],
    ['2.0 A350T', 320, 30, 320, 350, 330, 0.4, '3 v 1: tisk, laser, CNC'],
  ]],
  ['UltiMaker', [
    ['S3', 220, 35, 230, 190, 200, 0.4, 'Profesionální, dvoutrysková'],
    ['S5', 350, 45, 330, 240, 300, 0.4, 'Profesionální, dvoutrysková'],
    ['S7', 380, 50, 330, 240, 300, 0.4, 'Profesionální, filtrace vzduchu'],
    ['Factor 4', 500, 65, 330, 240, 300, 0.4, 'Průmyslová, vyhřívaná komora'],
  ]],
  ['Raise3D', [
    ['E2', 300, 35, 330, 240, 240, 0.4, 'IDEX, profesionální'],
    ['Pro3', 400, 45, 300, 300, 300, 0.4, 'Profesionální, dvoutrysková'],
    ['Pro3 Plus', 450, 50, 300, 300, 605, 0.4, 'Vysoká profesionální'],
  ]],
  ['RatRig', [
    ['V-Minion', 120, 9, 180, 180, 180, 0.4, 'Stavebnice, kompaktní'],
    ['V-Core 4 (300)', 230, 16, 300, 300, 300, 0.4, 'Stavebnice, CoreXY'],
    ['V-Core 4 (400)', 320, 21, 400, 400, 400, 0.4, 'Stavebnice, CoreXY'],
    ['V-Core 4 (500)', 420, 27, 500, 500, 500, 0.4, 'Stavebnice, velká CoreXY'],
  ]],
  ['AnkerMake', [
    ['M5', 130, 10, 235, 235, 250, 0.4, '500 mm/s, AI kamera'],
    ['M5C', 110, 9, 220, 220, 250, 0.4, '500 mm/s, bez displeje'],
  ]],
  ['Kingroon', [
    ['KP3S Pro V2', 90, 7, 200, 200, 200, 0.4, 'Kompaktní, Klipper'],
    ['KLP1', 110, 8, 210, 210, 210, 0.4, 'CoreXY, Klipper'],
  ]],
  ['TwoTrees', [
    ['Sapphire Pro', 120, 8, 235, 235, 235, 0.4, 'CoreXY, otevřená'],
    ['SK1', 145, 13, 256, 256, 256, 0.4, 'CoreXY Klipper'],
  ]],
  ['Biqu', [
    ['Hurakan', 120, 9, 220, 220, 270, 0.4, 'Klipper'],
    ['BX', 140, 10, 250, 250, 250, 0.4, 'Dotykový displej'],
  ]],
  ['Geeetech', [
    ['A10', 100, 7, 220, 220, 260, 0.4, 'Levná otevřená'],
    ['M1', 75, 7, 100, 100, 100, 0.4, 'Mini tiskárna'],
  ]],
  ['Tronxy', [
    ['X5SA Pro', 200, 12, 330, 330, 400, 0.4, 'Velká CoreXY stavebnice'],
  ]],
  ['Mingda', [
    ['Magician X2', 120, 8, 230, 230, 260, 0.4, 'Otevřená, automatické vyrovnání'],
    ['Magician Max 2', 280, 18, 400, 400, 500, 0.4, 'Velkoformátová'],
  ]],
  ['Flying Bear', [
    ['Ghost 6', 150, 10, 255, 210, 210, 0.4, 'CoreXY, uzavřená'],
  ]],
  ['Phrozen', [
    ['Sonic Mini 8K S', 50, 14, 165, 72, 170, 0.05, 'MSLA pryskyřice, 8K'],
    ['Sonic Mighty Revo', 70, 17, 223, 126, 235, 0.05, 'MSLA pryskyřice, 14K'],
  ]],
  ['LulzBot', [
    ['TAZ Pro', 220, 30, 280, 280, 285, 0.5, 'Dvoutrysková'],
  ]],
];

export const printerCatalog = Object.freeze(ROWS.flatMap(([brand, rows]) => rows.map(
  ([model, watts, wearPerHour, bedX, bedY, bedZ, nozzle, note]) => Object.freeze({
    brand, model, name: `${brand} ${model}`, watts, wearPerHour, bedX, bedY, bedZ, nozzle, note,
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

function normalPrinter(printer) {
  const out = { name: typeof printer.name === 'string' ? printer.name.trim() : '' };
  for (const [key, fallback] of Object.entries(PRINTER_DEFAULTS)) out[key] = positiveOr(printer[key], fallback);
  return out;
}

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

// "255×255×260 mm": a printer's build volume as its cards and checks show it.
export function bedText(printer) {
  return `${[printer.bedX, printer.bedY, printer.bedZ].map((v) => formatNumber(v, 2, { group: false })).join('×')} mm`;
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
  const normal = tallEnough && within(width, printer.bedX) && within(depth, printer.bedY);
  const turned = tallEnough && within(depth, printer.bedX) && within(width, printer.bedY);
  const dims = bedText(printer);
  if (normal || turned) {
    const rotated = !normal;
    return { fits: true, rotated, level: 'ok', text: `✓ Vejde se na ${printer.name} (${dims})${rotated ? ' · otoč o 90°' : ''}` };
  }
  return { fits: false, rotated: false, level: 'warn', text: `⚠ Přesahuje podložku ${printer.name} (${dims}) — zmenši rozměr nebo rozděl na podprojekty` };
}
