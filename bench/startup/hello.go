// The Go baseline for start-up: a program that prints one line, as a Go client would start.
package main

import (
	"fmt"
	"os"
)

func main() {
	fmt.Println(os.Args[1])
}
