#!/usr/bin/env python3
"""The console's live page in a real browser: headless Chromium driven over its DevTools
protocol by chromedriver (Debian's chromium-driver, python3-selenium).

usage: live_page_test.py PROGRAM OUT_DIR

The page is read from its DOM and clicked as a person would; the service's answer is
seen in the console's output and in the trace lines beneath the handset. Without the
browser this fails, never skips. Waits are for a DOM condition or an output line, bounded.
"""
import os
import sys
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import live_console
import png_compare

PROGRAM = None
OUT_DIR = None
HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = os.path.join(HERE, '..', '..', 'docs', 'pictures')


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--window-size=800,900', '--force-device-scale-factor=1', '--hide-scrollbars',
                '--disable-gpu', '--no-first-run', '--font-render-hinting=none'):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # chromium refuses to run as root with one
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


class LivePage(unittest.TestCase):
    # One browser for them all: starting it costs more than a case; each case loads its own page.
    @classmethod
    def setUpClass(cls):
        cls.driver = browser()
        cls.addClassCleanup(cls.driver.quit)

    def start(self, device, *lines):
        console = live_console.LiveConsole(PROGRAM)
        self.addCleanup(console.close)
        console.type(*live_console.retry_question(device), *lines)
        console.ready('up')
        self.driver.get(console.url)
        self.wait(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-live') == 'yes',
                  'the page listening to the console')
        return console

    def wait(self, condition, what):
        return WebDriverWait(self.driver, live_console.PATIENCE_S).until(condition, what)

    def press(self, console, label):
        keys = self.driver.find_elements(By.CSS_SELECTOR, '#handset button[data-softkey]')
        key = next(k for k in keys if k.text == label)
        number = key.get_attribute('data-softkey')
        start = console.mark()
        key.click()  # the page is drawn anew: key is gone after this
        console.wait_for(f'press softkey {number}   # from the web page', start)
        return start

    def test_pocket_pc_bubble_answered_yes_from_the_page(self):
        console = self.start('pocketpc')
        title = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, '#handset .bubble-title'), 'the bubble')
        self.assertEqual(title.text, 'Text Messages Retry')
        body = self.driver.find_element(By.CSS_SELECTOR, '#handset .bubble .body').text
        for part in ('Message failed would you like to retry ?', '5551234', 'Running late, see you at noon',
                     'Error Class : Temporary', 'Cause Code : Wait TLAck'):
            self.assertIn(part, body)
        keys = [k.text for k in self.driver.find_elements(By.CSS_SELECTOR, '#handset button[data-softkey]')]
        self.assertEqual(keys, ['Yes', 'No'])

        # The live page draws the handset as `screen --png` does: the README's picture.
        shot = os.path.join(OUT_DIR, 'live_pocketpc.png')
        self.driver.find_element(By.CSS_SELECTOR, '#handset .handset').screenshot(shot)
        sys.argv = ['png_compare', shot, os.path.join(PICTURES, 'retry_pocketpc.png')]
        self.assertEqual(png_compare.main(), 0, 'the live page differs from docs/pictures/retry_pocketpc.png')

        start = self.press(console, 'Yes')
        sent = 'radio +request send to="5551234" text="Running late, see you at noon"'
        console.wait_for(sent, start)
        self.wait(lambda d: 'request send to="5551234"' in d.find_element(By.ID, 'trace').text,
                  'the send among the trace lines on the page')
        self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, '#handset .bubble'), 'the bubble taken away')
        self.assertEqual(self.driver.find_element(By.ID, 'status').text, '')

    def test_smartphone_dialog_drawn_in_its_colours_and_answered_yes(self):
        console = self.start('smartphone', 'expect dialog text 110="5551234" softkeys="Yes,No"')
        recipient = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, '#handset [data-control="110"]'),
                              'the recipient')
        self.assertEqual(recipient.text, '5551234')
        self.assertEqual(recipient.value_of_css_property('color'), 'rgba(0, 0, 255, 1)')
        self.assertEqual(recipient.value_of_css_property('font-weight'), '700')
        separator = self.driver.find_element(By.CSS_SELECTOR, '#handset [data-control="114"]')
        self.assertEqual(separator.value_of_css_property('color'), 'rgba(170, 170, 170, 1)')
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '#handset [data-control="110"]')
                         .value_of_css_property('font-weight'), '700')

        start = self.press(console, 'Yes')
        console.wait_for('radio +request send to="5551234" text="Running late, see you at noon"', start)
        self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, '#handset [data-control="110"]'),
                  'the dialog taken away')

    def test_page_says_when_the_console_ends(self):
        console = self.start('pocketpc')
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, '#handset .bubble'), 'the bubble')
        self.assertEqual(console.close(), 0)
        self.wait(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-ended') == 'yes',
                  'the page told of the end')


if __name__ == '__main__':
    PROGRAM, OUT_DIR = sys.argv[1:3]
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
