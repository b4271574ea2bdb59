;;; eglot.el --- zelto01-lsp in Emacs, batch, configured as the README says
;; Open the .S, wait for the server's diagnostic, apply the quick fix, and
;; see the new version come back clean. Batch mode runs no command loop,
;; so what the loop would do (connect, start flymake) is done here.

(defun zelto-fail (fmt &rest args)
  (princ (concat "eglot smoke test: " (apply #'format fmt args) "\n") #'external-debugging-output)
  (kill-emacs 1))

(defun zelto-wait (pred secs)
  "Let the server's answers in until PRED holds, for at most SECS seconds."
  (let ((end (+ (float-time) secs)))
    (while (and (not (funcall pred)) (< (float-time) end))
      (accept-process-output nil 0.05))
    (funcall pred)))

(load (expand-file-name "init.el" default-directory))
(require 'eglot)
(setq eglot-sync-connect t)
(find-file "a.S")
(unless (eq major-mode 'asm-mode) (zelto-fail "a.S is in %s, not asm-mode" major-mode))
(apply #'eglot--connect (eglot--guess-contact))
(unless (eglot-current-server) (zelto-fail "no server for the buffer"))
(flymake-start nil t)
(unless (zelto-wait (lambda () (flymake-start nil t) (flymake-diagnostics)) 20)
  (zelto-fail "no diagnostics"))
(let ((d (car (flymake-diagnostics))))
  (unless (string-match-p "letter-hex" (flymake-diagnostic-text d))
    (zelto-fail "unexpected diagnostic: %s" (flymake-diagnostic-text d)))
  (let* ((actions (eglot-code-actions (flymake-diagnostic-beg d) (flymake-diagnostic-end d)
                                      "quickfix"))
         (fix (car actions)))
    (unless fix (zelto-fail "no quick fix"))
    (eglot--apply-workspace-edit (plist-get fix :edit))))
(goto-char (point-min))
(unless (search-forward "zelto4(0xIP)" nil t) (zelto-fail "the fix made: %s" (buffer-string)))
(eglot--signal-textDocument/didChange)
(unless (zelto-wait (lambda () (flymake-start nil t) (null (flymake-diagnostics))) 20)
  (zelto-fail "still diagnostics after the fix"))
(let ((refs (jsonrpc-request (eglot-current-server) :textDocument/references
                             (list :textDocument (list :uri (eglot--path-to-uri (buffer-file-name)))
                                   :position (list :line 1 :character 2)
                                   :context (list :includeDeclaration t)))))
  ;; the frame's zelto3( and the two positions read in it
  (unless (= (length refs) 3) (zelto-fail "references of the frame: %S" refs)))
;; a pop of an empty stack, where zelto01 stops, and a position after it,
;; whose hint still resolves
(goto-char (point-max))
(insert "\tmovq\t%rax, zelto2(1)(%rbp)\n\tmovq\t%rax, zelto4(0xIH)(%rbp)\n")
(eglot--signal-textDocument/didChange)
(unless (zelto-wait (lambda () (flymake-start nil t) (flymake-diagnostics)) 20)
  (zelto-fail "no diagnostic for the pop"))
(let* ((hints (jsonrpc-request (eglot-current-server) :textDocument/inlayHint
                               (list :textDocument (list :uri (eglot--path-to-uri (buffer-file-name)))
                                     :range (list :start (list :line 0 :character 0)
                                                  :end (list :line 6 :character 0)))))
       (past (seq-find (lambda (h) (= (plist-get (plist-get h :position) :line) 5)) hints)))
  (unless (and past (equal (plist-get (aref (plist-get past :label) 0) :value) "= 32"))
    (zelto-fail "the hint past the mistake: %S" hints)))
;; a file that includes a header, and the header, which opens as assembly
;; and shows its own mistake
(find-file "b.S")
(find-file "h.h")
(unless (eq major-mode 'asm-mode) (zelto-fail "h.h is in %s, not asm-mode" major-mode))
(unless (eglot-current-server) (zelto-fail "no server for the header"))
(unless (zelto-wait (lambda () (flymake-start nil t) (flymake-diagnostics)) 20)
  (zelto-fail "no diagnostics on the header"))
(let ((text (flymake-diagnostic-text (car (flymake-diagnostics)))))
  (unless (string-match-p "pops stack 0, which is empty.*as included from b.S:2" text)
    (zelto-fail "the header's diagnostic: %s" text)))
(princ "eglot smoke test: fixed and clean, the frame's references, a hint past a mistake, a header\n")
(kill-emacs 0)
